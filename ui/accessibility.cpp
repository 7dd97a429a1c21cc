#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "form_help.h"
#include "fpage.h"

namespace {

// Qt presents a plain top-level QWidget as a "filler"; the splash and the help window
// are windows of their own.
QAccessibleInterface* WindowFactory(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !widget->isWindow()) return nullptr;
  if (dynamic_cast<fpage*>(widget) || dynamic_cast<Form_help*>(widget))
    return new QAccessibleWidget(widget, QAccessible::Window);
  return nullptr;
}

}  // namespace

void InstallAccessibilityFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(WindowFactory);
    return true;
  }();
  (void)installed;
}
