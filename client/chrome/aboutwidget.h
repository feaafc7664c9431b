#pragma once

#include <QPair>
#include <QString>
#include <QVector>

#include "customdialogbase.h"

class ClickLabel;
class QKeyEvent;

// The About prompt: what support asks for first, one labelled line each, and
// a button that puts all of it on the clipboard. Deletes itself once closed.
class AboutWidget : public CustomDialogBase
{
    Q_OBJECT

public:
    using Rows = QVector<QPair<QString, QString>>;

    explicit AboutWidget(const Rows &rows, QWidget *parent = nullptr);

    // The text the copy button puts on the clipboard: "label：value" a line.
    QString text() const;

protected:
    // Escape closes; Enter presses the focused button ("关闭" at first); Tab
    // and the arrows move between the two; Space presses on release.
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void onClickLabel(ClickLabel *label);

private:
    ClickLabel *addButton(const QRect &geometry, const QString &text, const char *name);

    Rows m_rows;
    ClickLabel *m_copyLabel;
    ClickLabel *m_closeLabel;
};
