// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Loads the installed settings module the way the settings application does (its factory,
// from the plug-in file), shows it, calls load() and drives its widgets by object name, for
// the end-to-end test. Steps come one per line on standard input:
//
//   click <name>                 click the button or check box of that object name
//   set <name> <text>            type into a line edit / plain or rich text edit, or pick
//                                the combo box entry with that text
//   row <view> <text>            make the row whose first column shows <text> current and
//                                click it (double: "open <view> <text>")
//   key <name> <key sequence>    focus the widget and press the keys (e.g. "Ctrl+N", "Del")
//   cell <view> <row> <column> <value>
//                                what an item delegate commits into that cell (as a number
//                                where the cell holds one, as the choice delegates commit)
//   answer yes|no|apply|cancel   the next question box gets this answer
//   dialog reject                the next other modal dialog (e.g. the device chooser) is closed
//   dialog accept <text>         in the next other modal dialog, the row showing <text> is
//                                chosen and the dialog accepted (the rule chooser)
//   countdown keep|revert|wait [<file>]
//                                the next countdown after a switch: 2 s after it shows, print
//                                "countdown: <countdown> | <question>", write a PNG of the
//                                screen to <file> when given, then press Keep or Revert, or
//                                leave it to run out
//   tab <tab widget> <page name> make that page of the tab widget current
//   invoke <slot> <text>         call a slot of the module by name with one string
//   apply                        what the host's Apply does: save()
//   reset                        what the host's Reset does: load()
//   rows <view>                  print "row: <cell>|<cell>|..." for every row
//   messages                     print "message: <type> <text>" and "details: <text>"
//   page                         print "page: <index> <class name of the page>"
//   state <name>                 print "state <name>: enabled|disabled checked|unchecked"
//   details                      open the details of every shown message and print
//                                "fits: yes|no <label height> <height its text needs>"
//   fits                         the same for every shown message, details left as they are
//   fits <message name>          print "fits <name>: yes|no": the message is shown with its
//                                whole text
//   size <width> <height>        resize the module's window
//   auth                         print "auth: yes|no <action name>": the action the hosts
//                                mark Apply with (KCModule::authAction())
//   grab <file>                  write a PNG of the module's window
//   wait <ms>                    run the event loop for that long
//
// Each step is echoed as "> <step>"; a step that cannot be done prints "error: ..." and
// makes the exit status 1.

#include <KCModule>
#include <KMessageWidget>
#include <KPluginFactory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>

namespace {
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

int status = 0;

void fail(const QString &text)
{
    out() << "error: " << text << "\n";
    out().flush();
    status = 1;
}

template<typename T>
T *find(QWidget *root, const QString &name)
{
    // Several widgets of different kinds may share a name in the editors; the visible wins.
    const QList<T *> candidates = root->findChildren<T *>(name);
    for (T *candidate : candidates) {
        if (candidate->isVisible()) {
            return candidate;
        }
    }
    return candidates.isEmpty() ? nullptr : candidates.first();
}

QModelIndex rowOf(QAbstractItemView *view, const QString &text)
{
    QAbstractItemModel *model = view->model();
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == text) {
            return index;
        }
    }
    return {};
}

QString pendingAnswer;
bool pendingReject = false;
QString pendingChoice;
QString pendingCountdown;
QString countdownShot;
QElapsedTimer countdownShown;

// The countdown of a switch: looked at once it has counted for a while, then answered.
bool answerCountdown(QDialog *dialog)
{
    if (!dialog || pendingCountdown.isEmpty() || qstrcmp(dialog->metaObject()->className(), "SwitchConfirmDialog") != 0) {
        return false;
    }
    if (!countdownShown.isValid()) {
        countdownShown.start();
        return true;
    }
    if (countdownShown.elapsed() < 2000) {
        return true;
    }
    const auto *countdown = dialog->findChild<QLabel *>(QStringLiteral("labelCountdown"));
    const auto *question = dialog->findChild<QLabel *>(QStringLiteral("labelSwitchQuestion"));
    out() << "countdown: " << (countdown ? countdown->text() : QString()) << " | " << (question ? question->text() : QString()) << "\n";
    if (!countdownShot.isEmpty() && !QGuiApplication::primaryScreen()->grabWindow(0).save(countdownShot, "PNG")) {
        fail(QStringLiteral("cannot write %1").arg(countdownShot));
    }
    const QString answer = pendingCountdown;
    pendingCountdown.clear();
    countdownShot.clear();
    countdownShown.invalidate();
    if (answer != QLatin1String("wait")) {
        auto *button = dialog->findChild<QAbstractButton *>(answer == QLatin1String("keep") ? QStringLiteral("buttonKeep") : QStringLiteral("buttonRevert"));
        if (!button) {
            fail(QStringLiteral("the countdown has no button for %1").arg(answer));
            return true;
        }
        button->click();
    }
    return true;
}

void answerQuestions()
{
    QWidget *modal = QApplication::activeModalWidget();
    auto *box = qobject_cast<QMessageBox *>(modal);
    auto *dialog = box ? nullptr : qobject_cast<QDialog *>(modal);
    if (answerCountdown(dialog)) {
        return;
    }
    if (dialog && pendingReject) {
        out() << "dialog: " << dialog->metaObject()->className() << " closed\n";
        dialog->reject();
        pendingReject = false;
        return;
    }
    if (dialog && !pendingChoice.isEmpty()) {
        const QString choice = pendingChoice;
        pendingChoice.clear();
        auto *view = dialog->findChild<QAbstractItemView *>();
        const QModelIndex index = view ? rowOf(view, choice) : QModelIndex();
        if (!index.isValid()) {
            fail(QStringLiteral("the dialog offers no row %1").arg(choice));
            dialog->reject();
            return;
        }
        view->setCurrentIndex(index);
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        out() << "dialog: " << dialog->metaObject()->className() << " chose " << choice << "\n";
        dialog->accept();
        return;
    }
    if (box && !pendingAnswer.isEmpty()) {
        out() << "question: " << box->windowTitle() << " | " << box->text() << "\n";
        const QMap<QString, QMessageBox::StandardButton> buttons{{QStringLiteral("yes"), QMessageBox::Yes},
            {QStringLiteral("no"), QMessageBox::No},
            {QStringLiteral("apply"), QMessageBox::Apply},
            {QStringLiteral("cancel"), QMessageBox::Cancel}};
        QAbstractButton *button = box->button(buttons.value(pendingAnswer, QMessageBox::NoButton));
        pendingAnswer.clear();
        if (!button) {
            fail(QStringLiteral("the question has no such button"));
            box->reject();
            return;
        }
        button->click();
    }
}

QString typeName(KMessageWidget::MessageType type)
{
    switch (type) {
    case KMessageWidget::Positive:
        return QStringLiteral("positive");
    case KMessageWidget::Warning:
        return QStringLiteral("warning");
    case KMessageWidget::Error:
        return QStringLiteral("error");
    default:
        return QStringLiteral("information");
    }
}

void printMessages(QWidget *module)
{
    const QList<KMessageWidget *> messages = module->findChildren<KMessageWidget *>();
    for (KMessageWidget *message : messages) {
        if (!message->isVisibleTo(module)) {
            continue;
        }
        const QString text = message->text();
        QAction *details = message->actions().value(0);
        if (details) {
            details->setChecked(false);
        }
        out() << "message: " << typeName(message->messageType()) << " " << message->text() << "\n";
        if (details) {
            details->setChecked(true);
            out() << "details: " << message->text().mid(text.size()).trimmed() << "\n";
            details->setChecked(false);
        }
    }
}

bool runStep(KCModule *module, const QString &line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString name = line.section(QLatin1Char(' '), 1, 1);
    const QString rest = line.section(QLatin1Char(' '), 2);
    QWidget *window = module->window();

    if (command == QLatin1String("click")) {
        auto *button = find<QAbstractButton>(module, name);
        if (!button) {
            return false;
        }
        if (!button->isEnabled()) {
            fail(QStringLiteral("%1 is disabled").arg(name));
            return true;
        }
        button->click();
    } else if (command == QLatin1String("set")) {
        if (auto *edit = find<QLineEdit>(module, name)) {
            edit->clear();
            QTest::keyClicks(edit, rest);
        } else if (auto *text = find<QPlainTextEdit>(module, name)) {
            text->setFocus();
            text->selectAll();
            QTest::keyClicks(text, rest);
        } else if (auto *rich = find<QTextEdit>(module, name)) {
            rich->setFocus();
            rich->selectAll();
            QTest::keyClicks(rich, rest);
        } else if (auto *combo = find<QComboBox>(module, name)) {
            const int index = combo->findText(rest);
            if (index < 0 && !combo->isEditable()) {
                fail(QStringLiteral("%1 has no entry %2").arg(name, rest));
                return true;
            }
            if (index >= 0) {
                combo->setCurrentIndex(index);
                Q_EMIT combo->activated(index);
            } else {
                combo->setEditText(rest);
            }
        } else {
            return false;
        }
    } else if (command == QLatin1String("row") || command == QLatin1String("open")) {
        auto *view = find<QAbstractItemView>(module, name);
        if (!view) {
            return false;
        }
        const QModelIndex index = rowOf(view, rest);
        if (!index.isValid()) {
            fail(QStringLiteral("%1 has no row %2").arg(name, rest));
            return true;
        }
        view->scrollTo(index);
        view->setCurrentIndex(index);
        const QPoint centre = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        if (command == QLatin1String("open")) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
        }
    } else if (command == QLatin1String("key")) {
        auto *widget = find<QWidget>(module, name);
        if (!widget) {
            return false;
        }
        widget->setFocus();
        const QKeySequence keys(rest);
        for (int i = 0; i < keys.count(); ++i) {
            const int code = keys[i];
            QTest::keyClick(widget, Qt::Key(code & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
        }
    } else if (command == QLatin1String("cell")) {
        auto *view = find<QAbstractItemView>(module, name);
        if (!view) {
            return false;
        }
        const QStringList words = rest.split(QLatin1Char(' '));
        if (words.size() < 3) {
            fail(QStringLiteral("cell needs a row, a column and a value"));
            return true;
        }
        const QModelIndex index = view->model()->index(words.at(0).toInt(), words.at(1).toInt());
        const QString text = words.mid(2).join(QLatin1Char(' '));
        bool number = false;
        const int value = text.toInt(&number);
        const int cellType = index.data(Qt::EditRole).userType();
        number = number && (cellType == QMetaType::Int || cellType == QMetaType::UInt || cellType == QMetaType::LongLong);
        if (!index.isValid() || !view->model()->setData(index, number ? QVariant(value) : QVariant(text), Qt::EditRole)) {
            fail(QStringLiteral("cannot set cell %1 of %2").arg(rest, name));
        }
    } else if (command == QLatin1String("dialog")) {
        pendingReject = name == QLatin1String("reject");
        if (name == QLatin1String("accept")) {
            pendingChoice = rest;
        }
    } else if (command == QLatin1String("countdown")) {
        pendingCountdown = name;
        countdownShot = rest;
    } else if (command == QLatin1String("tab")) {
        auto *tabs = find<QTabWidget>(module, name);
        QWidget *page = tabs ? tabs->findChild<QWidget *>(rest) : nullptr;
        if (!page || tabs->indexOf(page) < 0) {
            return false;
        }
        tabs->setCurrentWidget(page);
    } else if (command == QLatin1String("answer")) {
        pendingAnswer = name;
    } else if (command == QLatin1String("invoke")) {
        const QString argument = line.section(QLatin1Char(' '), 2);
        if (!QMetaObject::invokeMethod(module, name.toLatin1().constData(), Q_ARG(QString, argument))) {
            fail(QStringLiteral("cannot invoke %1").arg(name));
        }
    } else if (command == QLatin1String("apply")) {
        module->save();
    } else if (command == QLatin1String("reset")) {
        module->load();
    } else if (command == QLatin1String("rows")) {
        auto *view = find<QAbstractItemView>(module, name);
        if (!view) {
            return false;
        }
        QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column) {
                cells << model->index(row, column).data().toString();
            }
            out() << "row: " << cells.join(QLatin1Char('|')) << "\n";
        }
    } else if (command == QLatin1String("messages")) {
        printMessages(module);
    } else if (command == QLatin1String("page")) {
        auto *stack = find<QStackedWidget>(module, QStringLiteral("stackedWidget"));
        if (!stack) {
            return false;
        }
        out() << "page: " << stack->currentIndex() << " " << stack->currentWidget()->metaObject()->className() << "\n";
    } else if (command == QLatin1String("state")) {
        auto *widget = find<QWidget>(module, name);
        if (!widget) {
            return false;
        }
        auto *button = qobject_cast<QAbstractButton *>(widget);
        out() << "state " << name << ": " << (widget->isEnabled() ? "enabled" : "disabled")
              << (button && button->isCheckable() ? (button->isChecked() ? " checked" : " unchecked") : "") << (widget->isVisibleTo(window) ? "" : " hidden")
              << "\n";
    } else if (command == QLatin1String("details") || (command == QLatin1String("fits") && name.isEmpty())) {
        const bool open = command == QLatin1String("details");
        const QList<KMessageWidget *> messages = module->findChildren<KMessageWidget *>();
        for (KMessageWidget *message : messages) {
            QAction *details = message->actions().value(0);
            if (!message->isVisibleTo(module) || (open && !details)) {
                continue;
            }
            if (open) {
                details->setChecked(true);
            }
            QTest::qWait(300);
            for (QLabel *label : message->findChildren<QLabel *>()) {
                if (label->text() != message->text()) {
                    continue;
                }
                // What a person sees: the label as high as its whole text, inside the message.
                const QRect area(label->mapTo(message, QPoint()), label->size());
                const int needed = label->heightForWidth(label->width());
                // Not cut off by the message area's scrolling either.
                const bool fits = label->isVisible() && label->height() >= needed && message->rect().contains(area)
                    && label->visibleRegion().boundingRect() == label->rect();
                out() << "fits: " << (fits ? "yes " : "no ") << label->height() << " " << needed << "\n";
            }
        }
    } else if (command == QLatin1String("fits")) {
        // What a person sees of a message: shown, its text's label as high as the text needs.
        auto *message = find<KMessageWidget>(module, name);
        if (!message) {
            return false;
        }
        bool fits = false;
        for (QLabel *label : message->findChildren<QLabel *>()) {
            if (label->text() == message->text()) {
                fits = message->isVisible() && label->isVisible() && label->height() >= label->heightForWidth(label->width())
                    && label->visibleRegion().boundingRect() == label->rect();
            }
        }
        out() << "fits " << name << ": " << (fits ? "yes" : "no") << "\n";
    } else if (command == QLatin1String("auth")) {
        out() << "auth: " << (module->needsAuthorization() ? "yes " : "no ") << module->authAction().name() << "\n";
    } else if (command == QLatin1String("size")) {
        window->resize(name.toInt(), rest.toInt());
        QTest::qWait(300);
        out() << "size: " << window->width() << "x" << window->height() << "\n";
    } else if (command == QLatin1String("grab")) {
        if (!window->grab().save(name, "PNG")) {
            fail(QStringLiteral("cannot write %1").arg(name));
        }
    } else if (command == QLatin1String("wait")) {
        QTest::qWait(name.toInt());
    } else {
        fail(QStringLiteral("unknown step %1").arg(command));
    }
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: devicerules-moduleclient <plug-in file>  (steps on standard input)\n";
        return 2;
    }

    // As the settings application does: the file's factory, one KCModule from it.
    QPluginLoader loader(arguments.at(1));
    auto *factory = qobject_cast<KPluginFactory *>(loader.instance());
    if (!factory) {
        fail(QStringLiteral("no KPluginFactory in %1: %2").arg(arguments.at(1), loader.errorString()));
        return 1;
    }
    out() << "factory: " << factory->metaObject()->className() << " iid: " << loader.metaData().value(QStringLiteral("IID")).toString()
          << " metadata: " << (loader.metaData().value(QStringLiteral("MetaData")).toObject().isEmpty() ? "none" : "embedded") << "\n";
    auto *module = factory->create<KCModule>(nullptr, QVariantList());
    if (!module) {
        fail(QStringLiteral("the factory created no KCModule"));
        return 1;
    }
    out() << "module: " << module->metaObject()->className() << "\n";
    // Outside a desktop session Qt knows no icon theme; the desktop's is Breeze.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
    module->show();
    if (!QTest::qWaitForWindowExposed(module)) {
        fail(QStringLiteral("the module's window was not shown"));
    }
    module->activateWindow();
    module->load();
    // The form sets its own size when load() builds it.
    module->resize(780, 640);
    QTest::qWait(50);

    QTimer questions;
    QObject::connect(&questions, &QTimer::timeout, &answerQuestions);
    questions.start(20);

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 2;
    }
    while (!input.atEnd()) {
        const QString line = QString::fromUtf8(input.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        out() << "> " << line << "\n";
        out().flush();
        if (!runStep(module, line)) {
            fail(QStringLiteral("no widget %1").arg(line.section(QLatin1Char(' '), 1, 1)));
        }
        QTest::qWait(30);
        out().flush();
    }
    delete module;
    return status;
}
