// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "devicerulesmodule.h"

#include <KPluginFactory>

// The plug-in's one component. No metadata is embedded: the module is registered with the
// settings application by its service file.
K_PLUGIN_FACTORY(DeviceRulesFactory, registerPlugin<DeviceRulesModule>();)

#include "devicerulesfactory.moc"
