#include "launcher.h"

// The launcher's own arguments are deliberately not looked at: nothing given
// to it may reach the client.
int main()
{
    return Launcher::run();
}
