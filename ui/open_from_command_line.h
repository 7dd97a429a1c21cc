#pragma once

#include <QString>

class Form1;

// A file named on the command line, shown by the editor: a definition file as FILE >
// Open opens it; a QLC+, GDTF or library file in the import window, whose Apply puts it
// into the editor. Any other kind is reported in the warning box.
void OpenFromCommandLine(Form1* editor, const QString& path);
