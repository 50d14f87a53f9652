#include "app/Tevo7Application.h"

int main(int argc, char **argv)
{
    return runProgram(argc, argv);
}
