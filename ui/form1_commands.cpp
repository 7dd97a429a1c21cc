#include "form1.h"

// The menu items, the buttons Command1 and the logo are connected here.
void Form1::ConnectCommands() {}
