/*
 * Builds a two-button prompt from absolutely placed labels and turns clicks and keys into the
 * dialog's result. Clicks arrive through each label's clickLabel signal, keys through
 * readPromptKey, and both end in onClickLabel, which accepts or rejects. m_defaultLabel holds the
 * button Enter falls back to: confirm, unless a subclass calls preferCancel.
 */
#include "promptdialog.h"
#include "ui_promptdialog.h"

#include <QKeyEvent>
#include <QLabel>

#include "clicklabel.h"

namespace {

const char kButtonStyle[] =
    "QLabel{background-color:#2277FF;border-width: 1px; border-radius: 4px; color: #FFFFFF; "
    "border:1px solid #cccccc;} "
    "QLabel:hover{background-color:rgba(34,119,255,204);border-width: 1px; "
    "border-radius: 4px; color: #FFFFFF; border:1px solid #FFFFFF;} "
    "QLabel:pressed{background-color:rgba(34,119,255,204);border-width: 1px; "
    "border-radius: 4px; color: #FFFFFF; border:1px solid #FFFFFF;} "
    "QLabel:disable{background-color:#2277FF;border-width: 1px; border-radius: 4px; "
    "color: #FFFFFF; border:1px solid #FFFFFF;}";

} // namespace

QString promptButtonStyle()
{
    return QString::fromLatin1(kButtonStyle);
}

PromptDialog::PromptDialog(const QString &title, const QString &message,
                           const QRect &messageGeometry, QWidget *parent)
    : CustomDialogBase(parent)
    , ui(new Ui::PromptDialog)
    , m_messageLabel(nullptr)
    , m_okLabel(nullptr)
    , m_cancelLabel(nullptr)
    , m_defaultLabel(nullptr)
{
    ui->setupUi(this);
    // The task bar, the window manager and screen readers name the prompt
    // by its title.
    setWindowTitle(title);
    setAccessibleDescription(message);
    setAttribute(Qt::WA_TranslucentBackground);
    // Replaces the whole set of flags, so the frameless one has to be named again whatever the
    // base chose.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Callers keep no pointer after exec().
    setAttribute(Qt::WA_DeleteOnClose);

    // Covers the dialog base's own title bar and close button.
    auto *background = new QLabel(this);
    background->setGeometry(0, 0, 400, 192);
    background->setStyleSheet(QStringLiteral(
        "background-image:url('app-res/img/update_bg.png');border: 1px solid #EAEAEA; "
        "border-radius:4px;"));
    background->show();

    // The background spans the full 400 by 192, so whatever is meant to be seen must be stacked
    // above it.
    auto *logo = new QLabel(this);
    logo->setGeometry(16, 16, 24, 24);
    logo->setStyleSheet(QStringLiteral("background-image:url('app-res/img/update_logo.png');"));
    logo->show();
    logo->raise();

    auto *titleLabel = new QLabel(this);
    titleLabel->setGeometry(44, 16, 112, 24);
    titleLabel->setAlignment(Qt::AlignLeft);
    titleLabel->setText(title);
    titleLabel->setStyleSheet(
        QStringLiteral("color:#FFFFFF; font: bold 14px \"Microsoft YaHei\";"));
    titleLabel->show();
    titleLabel->raise();

    m_messageLabel = new QLabel(this);
    m_messageLabel->setGeometry(messageGeometry);
    m_messageLabel->setText(message);
    m_messageLabel->setStyleSheet(QStringLiteral("color:#FFFFFF; font: 18px \"Microsoft YaHei\";"));
    m_messageLabel->show();
    m_messageLabel->raise();

    // The pair is centred: 120 + 72, a gap of 16, then 72 more ends at 280, leaving 120 on the
    // right of 400.
    m_okLabel = addButton(QRect(120, 108, 72, 28), QStringLiteral("确定"));
    m_cancelLabel = addButton(QRect(208, 108, 72, 28), QStringLiteral("取消"));
    m_okLabel->setAccessibleDescription(message);
    // The prompt is not shown yet; Qt remembers this label as the window's focus widget and
    // focuses it on activation.
    m_okLabel->setFocus(Qt::OtherFocusReason);
    m_defaultLabel = m_okLabel;
}

// Needs the labels, so call it once this constructor has run, as in a subclass constructor's body.
// Focus and fallback change together; otherwise Enter could still confirm when neither button has
// the focus.
void PromptDialog::preferCancel()
{
    m_defaultLabel = m_cancelLabel;
    m_cancelLabel->setFocus(Qt::OtherFocusReason);
}

PromptDialog::~PromptDialog()
{
    // Only the form object needs deleting; the labels are children of the dialog and go with it.
    delete ui;
}

ClickLabel *PromptDialog::addButton(const QRect &geometry, const QString &text)
{
    auto *label = new ClickLabel(this);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(kButtonStyle));
    // A plain label takes no focus by default; without this Tab would skip the button.
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleName(text);
    connect(label, &ClickLabel::clickLabel, this, &PromptDialog::onClickLabel);
    label->show();
    label->raise();
    return label;
}

// Writes pressed only when it returns Press; otherwise the caller's value stays.
PromptKey readPromptKey(QKeyEvent *event, ClickLabel *first, ClickLabel *second, ClickLabel *byDefault,
                        ClickLabel **pressed)
{
    // Asks the window rather than the application, so the answer holds even while the prompt is
    // not the active window.
    QWidget *focused = first->window()->focusWidget();
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return PromptKey::Escape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // As on a push button, Enter goes to the button that has the focus.
        event->accept();
        *pressed = focused == first ? first : focused == second ? second : byDefault;
        return PromptKey::Press;
    // Direction does not matter: from first the focus goes to second, and from second, or from
    // neither, to first.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        (focused == first ? second : first)->setFocus(Qt::TabFocusReason);
        return PromptKey::Moved;
    default:
        return PromptKey::Other;
    }
}

void PromptDialog::keyPressEvent(QKeyEvent *event)
{
    ClickLabel *pressed = nullptr;
    switch (readPromptKey(event, m_okLabel, m_cancelLabel, m_defaultLabel, &pressed)) {
    // Takes the same path as a click on cancel, since the base ignores Escape.
    case PromptKey::Escape:
        onClickLabel(m_cancelLabel);
        return;
    case PromptKey::Press:
        onClickLabel(pressed);
        return;
    case PromptKey::Moved:
        return;
    case PromptKey::Other:
        CustomDialogBase::keyPressEvent(event);
    }
}

void PromptDialog::onClickLabel(ClickLabel *label)
{
    // The null checks keep a null label from matching a button that is not set; an unknown label
    // does nothing.
    if (m_okLabel && label == m_okLabel)
        accept();
    else if (m_cancelLabel && label == m_cancelLabel)
        reject();
}
