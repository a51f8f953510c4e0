#include "scan/fatal_signal.h"
#include "scan/run_scan.h"

int main(int argc, char** argv)
{
    tonarium::catch_fatal_signals();
    return tonarium::run_scan(argc, argv);
}
