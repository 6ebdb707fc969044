#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

// The program's help: a window of its own that shows the German help page of a topic
// number. The pages are HTML in the program's resources (app/ui/help) and link to each
// other; a topic without a page of its own shows the contents page.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The topic numbers that have a page of their own.
    static QList<int> topics();
    // The page of a topic; the contents page for a topic without one.
    static QUrl pageOf(int topic);
    static QUrl contentsPage();

    // Shows the window at the page of topic, in front. While a modal dialog is open the
    // window goes beside it as its companion, since a modal dialog blocks every other
    // window.
    void showTopic(int topic);

    // The page on show.
    QUrl currentPage() const;
    QTextBrowser* browser() const { return m_browser; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Stands on its own again, where it was and as visible as it was.
    void standAlone();

    QTextBrowser* m_browser = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
    bool m_placed = false;
};

namespace tessarin {

// Makes window the help of the program: showHelpTopic shows its pages, and F1 anywhere
// in the application opens the topic of the focused control (requestHelpFor). Once
// window is destroyed, both do nothing.
void installHelpWindow(HelpWindow* window);

} // namespace tessarin
