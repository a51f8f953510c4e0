#pragma once

namespace tonarium {

struct Complex {
    double re;
    double im;
};

}  // namespace tonarium
