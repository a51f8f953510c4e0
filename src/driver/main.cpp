#include "driver/run.h"

int main(int argc, char** argv)
{
    return tonarium::run_tonarium(argc, argv);
}
