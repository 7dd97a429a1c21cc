#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class QTimer;

inline constexpr int kSplashMilliseconds = 3000;

// The splash window: the splash picture for a few seconds, then the editor.
class fpage : public QWidget {
 public:
  // intervalMilliseconds is shortened only by tests.
  explicit fpage(std::function<void()> openEditor, int intervalMilliseconds = kSplashMilliseconds);
  ~fpage() override;

  QTimer* Timer1;

  // Load handler: starts the count-down. Run by the constructor.
  void Form_Load();
  // The one tick: closes and deletes the splash; once it is gone, the editor opens.
  void Timer1_Timer();
  // Told first thing at the tick, before the splash closes (start-up observation).
  void SetTickObserver(std::function<void()> observer) { tickObserver_ = std::move(observer); }

  static constexpr int kClientWidth = 725;   // 10875 twips
  static constexpr int kClientHeight = 165;  // 2475 twips

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> openEditor_;
  std::function<void()> tickObserver_;
  QImage picture_;
  bool ticked_ = false;
};
