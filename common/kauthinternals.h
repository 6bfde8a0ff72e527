// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// What the module and the helper rely on of KAuth that KAuth does not publish: the bus
// interface between its client and its helpers, the types of that interface's signal, and
// the property through which helperMain hands the responder its idle timer. These are KF5
// Auth's; integration-kauth-internals checks each of them against the installed KAuth, so a
// port to another KAuth changes this file alone.

// The bus interface of a KAuth helper on its object at ObjectPath. Macros, as the helper's
// adaptor names the interface in class information, which moc reads.
#define DEVICERULES_KAUTH_INTERFACE "org.kde.kf5auth"
#define DEVICERULES_KAUTH_INTROSPECTION                                                                                                                        \
    "  <interface name=\"" DEVICERULES_KAUTH_INTERFACE "\">\n"                                                                                                 \
    "    <method name=\"performAction\">\n"                                                                                                                    \
    "      <arg direction=\"in\" type=\"s\" name=\"action\"/>\n"                                                                                               \
    "      <arg direction=\"in\" type=\"ay\" name=\"callerID\"/>\n"                                                                                            \
    "      <arg direction=\"in\" type=\"a{sv}\" name=\"details\"/>\n"                                                                                          \
    "      <arg direction=\"in\" type=\"ay\" name=\"arguments\"/>\n"                                                                                           \
    "      <arg direction=\"out\" type=\"ay\" name=\"r\"/>\n"                                                                                                  \
    "      <annotation name=\"org.qtproject.QtDBus.QtTypeName.In2\" value=\"QVariantMap\"/>\n"                                                                 \
    "    </method>\n"                                                                                                                                          \
    "    <method name=\"stopAction\">\n"                                                                                                                       \
    "      <arg direction=\"in\" type=\"s\" name=\"action\"/>\n"                                                                                               \
    "      <annotation value=\"true\" name=\"org.freedesktop.DBus.Method.NoReply\"/>\n"                                                                        \
    "    </method>\n"                                                                                                                                          \
    "    <signal name=\"remoteSignal\">\n"                                                                                                                     \
    "      <arg type=\"i\" name=\"type\"/>\n"                                                                                                                  \
    "      <arg type=\"s\" name=\"action\"/>\n"                                                                                                                \
    "      <arg type=\"ay\" name=\"blob\"/>\n"                                                                                                                 \
    "    </signal>\n"                                                                                                                                          \
    "  </interface>\n"

namespace KAuthInternals {
constexpr const char InterfaceName[] = DEVICERULES_KAUTH_INTERFACE;
constexpr const char ObjectPath[] = "/";

// performAction(action, callerID, details, arguments) runs a request and returns its
// serialized ActionReply; stopAction(action) asks a running one to stop. In the helper they
// are methods of the interface's adaptor, a child of the object registered at ObjectPath.
constexpr const char PerformAction[] = "performAction";
constexpr const char PerformActionSignature[] = "performAction(QString,QByteArray,QVariantMap,QByteArray)";
constexpr const char StopAction[] = "stopAction";
constexpr const char StopActionSignature[] = "stopAction(QString)";

// remoteSignal(type, action, blob): sent by the helper to every caller of the action. In the
// helper it is a signal of the object registered at ObjectPath, which the adaptor relays.
constexpr const char RemoteSignal[] = "remoteSignal";
constexpr const char RemoteSignalSignature[] = "remoteSignal(int,QString,QByteArray)";
// Its types: a request has started (empty blob); a request has been answered (the blob is
// the serialized ActionReply that performAction returns).
constexpr int ActionStartedSignal = 0;
constexpr int ActionPerformedSignal = 1;

// helperMain sets this dynamic property on the responder to its idle timer (a QTimer *),
// once the interface is registered, and starts the timer before it runs the event loop. The
// timer is stopped from the moment a request arrives until KAuth has handled it, and its
// timeout ends the helper.
constexpr const char IdleTimerProperty[] = "__KAuth_Helper_Shutdown_Timer";
} // namespace KAuthInternals
