#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// A picture of the resources (":/NAME.png") at its natural size in device-independent
// pixels. When a screen has a device pixel ratio above 1, the picture comes from its
// ":/NAME@2x.png" variant at ratio 2, so that it stays sharp there. Read as PNG without
// asking Qt's image-format plugins, which are then never loaded.
QPixmap Picture(const QString& path);

// The windows' icon, drawn at 16, 32, 48, 64, 128 and 256 pixels, so that title bars,
// task bars and switchers pick a size instead of scaling one. Each size is decoded only
// when something asks for it.
QIcon WindowIcon();
