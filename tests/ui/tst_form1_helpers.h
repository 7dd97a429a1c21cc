#pragma once

// Shared steps of the editor window tests: a clean program state, real user picks
// and pixel reads of what the window shows.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include "editor_look.h"
#include "fixture_record.h"
#include "form1.h"

namespace form1_test {

// The program-wide state every test starts from: no channels, a zero-filled record.
inline void ResetGlobals() {
  ChannelCount = 0;
  FixtureRecord = FixtureDefinition{};
}

// The product's own readings of the system's button face and of a box's back colour.
using editor_look::BoxColour;
using editor_look::ButtonFace;

// Shows the window and waits until it can take input.
inline bool ShowAndActivate(Form1& w) {
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return false;
  w.activateWindow();
  return QTest::qWaitForWindowActive(&w);
}

// Presses "+" count times, as the user would.
inline void PressPlus(Form1& w, int count) {
  for (int k = 0; k < count; ++k) QTest::mouseClick(w.Command2[1], Qt::LeftButton);
}

// Opens the attribute list of row and clicks entry index in it.
inline bool PickFromList(QComboBox* combo, int index) {
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  if (!QTest::qWaitForWindowExposed(view->window())) return false;
  const QModelIndex item = view->model()->index(index, 0);
  view->scrollTo(item);
  const QPoint centre = view->visualRect(item).center();
  // A press starts the choice in the list; the release picks the entry.
  QTest::mouseMove(view->viewport(), centre);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
  return QTest::qWaitFor([combo] { return !combo->view()->isVisible(); });
}

// The colour the user sees at a point of the window's client area.
inline QColor PixelAt(Form1& w, QPoint point) {
  const QImage image = w.centralWidget()->grab().toImage();
  return image.pixelColor(point);
}

}  // namespace form1_test
