#include "engine/analysis_context.h"

#include <new>

namespace tonarium {

AnalysisContextPtr make_analysis_context()
{
    return AnalysisContextPtr(new (std::nothrow) AnalysisContext);
}

}  // namespace tonarium
