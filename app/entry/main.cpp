// kite-client: the program entry.

#include "app/ClientMain.h"

int main(int argc, char** argv)
{
    return inf::client_main(argc, argv);
}
