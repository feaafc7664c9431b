/*
 * Builds a frameless dialog from label and value pairs, with every position computed in the
 * constructor, and offers to copy the pairs as text. The size is fixed there, so later changes to
 * the rows would not show. Mouse clicks and Space arrive through the clickLabel signal, while
 * Enter comes through keyPressEvent; both end in onClickLabel, which tells the buttons apart by
 * pointer. Copying leaves the dialog open, closing accepts it and Escape rejects it.
 */
#include "aboutwidget.h"

#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>

#include "clicklabel.h"
#include "promptdialog.h"

namespace {

const int dialogWidth = 560;
const int rowHeight = 22;
const int rowsTop = 56;
const int buttonsHeight = 64;

} // namespace

AboutWidget::AboutWidget(const Rows &rows, QWidget *parent)
    : CustomDialogBase(parent)
    , m_rows(rows)
    , m_copyLabel(nullptr)
    , m_closeLabel(nullptr)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Closing deletes the object, so it has to be created with new and not used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = QStringLiteral("关于 Zel");
    setWindowTitle(title);

    // Five rows give 56 + 110 + 64 = 230 pixels.
    const int height = rowsTop + rowHeight * static_cast<int>(rows.size()) + buttonsHeight;
    setFixedSize(dialogWidth, height);

    // The prompts' background, stretched to the taller body; it covers the
    // dialog base's own title bar and close button.
    auto *background = new QLabel(this);
    // Children created later stack above earlier ones, so this label must come before the logo,
    // title, rows and buttons.
    background->setGeometry(0, 0, dialogWidth, height);
    background->setStyleSheet(QStringLiteral(
        "border-image:url('app-res/img/update_bg.png') 0 0 0 0 stretch stretch;"
        "border: 1px solid #EAEAEA; border-radius:4px;"));

    auto *logo = new QLabel(this);
    logo->setGeometry(16, 16, 24, 24);
    logo->setStyleSheet(QStringLiteral("background-image:url('app-res/img/update_logo.png');"));

    auto *titleLabel = new QLabel(title, this);
    titleLabel->setGeometry(44, 16, 200, 24);
    titleLabel->setStyleSheet(QStringLiteral("color:#FFFFFF; font: bold 14px \"Microsoft YaHei\";"));

    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(13);
    // The name column and the elision are measured with the same font the labels get; a different
    // one would clip names or cut values wrongly.
    const QFontMetrics metrics(font);
    int nameWidth = 0;
    for (const auto &row : rows)
        nameWidth = qMax(nameWidth, metrics.horizontalAdvance(row.first));
    // With names 60 pixels wide, values start at 96 and have 560 - 24 - 96 = 440 pixels, which
    // leaves equal margins of 24.
    const int valueX = 24 + nameWidth + 12;
    const int valueWidth = dialogWidth - 24 - valueX;
    for (int i = 0; i < rows.size(); ++i) {
        const int y = rowsTop + rowHeight * i;
        auto *name = new QLabel(rows.at(i).first, this);
        name->setFont(font);
        name->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.8);"));
        name->setGeometry(24, y, nameWidth, rowHeight);
        // A long path keeps its start and its file name; the copy has it whole.
        auto *value = new QLabel(metrics.elidedText(rows.at(i).second, Qt::ElideMiddle, valueWidth), this);
        value->setObjectName(QStringLiteral("aboutValue%1").arg(i));
        value->setFont(font);
        value->setStyleSheet(QStringLiteral("color:#FFFFFF;"));
        value->setToolTip(rows.at(i).second);
        value->setGeometry(valueX, y, valueWidth, rowHeight);
    }

    const int buttonsY = height - 48;
    // The buttons span 200 to 272 and 288 to 360, a pair centred on 280 with a gap of 16.
    m_copyLabel = addButton(QRect(dialogWidth / 2 - 80, buttonsY, 72, 28), QStringLiteral("复制"),
                            "aboutCopyBtn");
    m_closeLabel = addButton(QRect(dialogWidth / 2 + 8, buttonsY, 72, 28), QStringLiteral("关闭"),
                             "aboutCloseBtn");
    // Enter on opening closes the prompt, as its only answer would.
    m_closeLabel->setFocus(Qt::OtherFocusReason);
}

void AboutWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // Without focus on the copy button, Enter closes, even when no button has the focus.
        onClickLabel(focusWidget() == m_copyLabel ? m_copyLabel : m_closeLabel);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        (focusWidget() == m_copyLabel ? m_closeLabel : m_copyLabel)->setFocus(Qt::TabFocusReason);
        return;
    default:
        CustomDialogBase::keyPressEvent(event);
    }
}

QString AboutWidget::text() const
{
    // Reads the stored rows, not the labels, whose values may be elided.
    QString text;
    for (const auto &row : m_rows)
        text += row.first + QStringLiteral("：") + row.second + QLatin1Char('\n');
    return text;
}

ClickLabel *AboutWidget::addButton(const QRect &geometry, const QString &text, const char *name)
{
    auto *label = new ClickLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    label->setText(text);
    label->setStyleSheet(promptButtonStyle());
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleName(text);
    connect(label, &ClickLabel::clickLabel, this, &AboutWidget::onClickLabel);
    return label;
}

void AboutWidget::onClickLabel(ClickLabel *label)
{
    if (label == m_copyLabel) {
        QGuiApplication::clipboard()->setText(text());
        m_copyLabel->setText(QStringLiteral("已复制"));
    } else if (label == m_closeLabel) {
        accept();
    }
}
