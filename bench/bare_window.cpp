// The yardstick of the window benchmark: a bare window of the main window's
// size with twenty child widgets carrying Chinese text, as the program's do,
// which prints "first-paint" once it has been painted and ends.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::puts("first-paint");
                std::fflush(nullptr);
                std::_Exit(0);
            });
        }
        return false;
    }

  private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(914, 386);
    for (int i = 0; i < 10; ++i)
        (new QPushButton(QStringLiteral("按钮%1").arg(i), &window))
            ->setGeometry(10 + 90 * i, 356, 80, 30);
    for (int i = 0; i < 5; ++i)
        (new QLabel(QStringLiteral("标签%1").arg(i), &window))
            ->setGeometry(10 + 120 * i, 10, 100, 20);
    for (int i = 0; i < 3; ++i)
        (new QLineEdit(QStringLiteral("编辑%1").arg(i), &window))
            ->setGeometry(10 + 120 * i, 40, 100, 20);
    auto* combo = new QComboBox(&window);
    combo->addItems({"1000", "2000", "3000"});
    combo->setGeometry(400, 40, 60, 20);
    (new QGroupBox(QStringLiteral("分组"), &window))->setGeometry(10, 80, 300, 100);
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
