// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "switchconfirmdialog.h"
#include "switchconfirmdialog_p.h"
#include "ui_switchconfirmdialog.h"

#include "utils.h"

#include <KLocalizedString>

#include <QPushButton>
#include <QTimer>

TestHook<int> &SwitchConfirmDialogInternal::secondMs()
{
    static TestHook<int> hook;
    return hook;
}

SwitchConfirmDialog::SwitchConfirmDialog(const QString &question, int seconds, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SwitchConfirmDialog>())
    , m_timer(new QTimer(this))
    , m_secondsLeft(seconds)
{
    ui->setupUi(this);
    setWindowTitle(i18nd(Utils::TranslationDomain, "Keep the New Setting?"));
    ui->labelSwitchQuestion->setText(question);
    QPushButton *keep = ui->buttonBox->addButton(i18nd(Utils::TranslationDomain, "Keep"), QDialogButtonBox::AcceptRole);
    keep->setObjectName(QStringLiteral("buttonKeep"));
    QPushButton *revert = ui->buttonBox->addButton(i18nd(Utils::TranslationDomain, "Revert"), QDialogButtonBox::RejectRole);
    revert->setObjectName(QStringLiteral("buttonRevert"));
    revert->setDefault(true);
    revert->setFocus();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const int secondMs = SwitchConfirmDialogInternal::secondMs().get();
    m_timer->setInterval(secondMs > 0 ? secondMs : 1000);
    connect(m_timer, &QTimer::timeout, this, &SwitchConfirmDialog::tick);
    m_timer->start();
    showCountdown();
    if (m_secondsLeft <= 0) {
        // No time left at all: nothing may be kept by a click that comes too late.
        QTimer::singleShot(0, this, &QDialog::reject);
    }
}

SwitchConfirmDialog::~SwitchConfirmDialog() = default;

int SwitchConfirmDialog::secondsLeft() const
{
    return m_secondsLeft;
}

void SwitchConfirmDialog::done(int result)
{
    m_timer->stop();
    QDialog::done(result);
}

void SwitchConfirmDialog::tick()
{
    --m_secondsLeft;
    showCountdown();
    if (m_secondsLeft <= 0) {
        reject();
    }
}

void SwitchConfirmDialog::showCountdown()
{
    ui->labelCountdown->setText(i18ndp(Utils::TranslationDomain, "Reverting in %1 second.", "Reverting in %1 seconds.", qMax(m_secondsLeft, 0)));
}
