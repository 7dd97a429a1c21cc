#pragma once

#include <QString>

class Form1;

// A file named on the command line, shown by the editor: a definition file as FILE >
// Open opens it; a QLC+, GDTF or library file in the import window, whose Apply puts it
// into the editor. Any other kind is reported in the warning box.
//
// With VAREKLIB_REPORT_OPENED set in the environment (for checking the program itself,
// and a desktop set-up), what opened is printed on standard output instead of waiting
// for the user, and the program then ends with status 0: for an import the lines
// "import: TITLE" and "mode: ..." as the window lists them, after which Apply is pressed
// (Cancel where Apply is not possible); any warning as "message: TEXT" instead of a box;
// then "window: TITLE" and "editor: name=NAME channels=N MOVE|LED attributes=A|B|..."
// (each channel's attribute as the catalogue names it).
void OpenFromCommandLine(Form1* editor, const QString& path);

bool ReportOpenedRequested();
