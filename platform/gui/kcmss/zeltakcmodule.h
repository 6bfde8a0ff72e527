// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <KCModule>

#include <QVariantList>

class QAbstractButton;
class QScrollArea;

namespace KCMZS {

class MessagesManager;
class StateWidget;

// A KCModule with a message area and a busy indicator above the module's own form.
// The host's calls are mapped: load() (first show and Reset) calls access(), save()
// (Apply) calls change().
class ZeltaKCModule : public KCModule
{
    Q_OBJECT

public:
    // name: the module's translation domain, which is also its component name.
    ZeltaKCModule(const QString &name, QWidget *parent, const QVariantList &args);
    ~ZeltaKCModule() override;

    QString moduleName() const;

    // Never null.
    MessagesManager *messagesManager() const;
    StateWidget *stateWidget() const;
    // The frame's own back button, or null when the host offers the navigation.
    virtual QAbstractButton *backButton() const;

    // Hosts size their window before the first load() has built the module's form.
    QSize sizeHint() const override;

    void load() override;
    void save() override;
    // False until the first access() has returned.
    virtual bool isValid() const;

public Q_SLOTS:
    virtual void access() = 0;
    virtual void change() = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The module lays out its form itself, usually once access() has run; the message
    // area and the indicator go on top of that layout as soon as it exists.
    void placeFrameWidgets();
    // The message area takes the height its messages need, but never so much that the
    // module's own form is pushed below the window's edge: beyond that it scrolls.
    void fitMessagesArea();

    QString m_name;
    QWidget *m_header;
    QScrollArea *m_messagesArea;
    MessagesManager *m_messages;
    StateWidget *m_state;
    bool m_accessed = false;
};

} // namespace KCMZS
