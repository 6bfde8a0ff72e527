// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "securitykcmodule.h"

namespace KCMSS {

SecurityKCModule::SecurityKCModule(const QString &name, QWidget *parent, const QVariantList &args)
    : KCMZS::ZeltaKCModule(name, parent, args)
{
}

SecurityKCModule::~SecurityKCModule() = default;

void SecurityKCModule::setResetButtonVisible(bool visible)
{
    setButtons(visible ? buttons() | Apply : buttons() & ~Buttons(Apply));
}

bool SecurityKCModule::isResetButtonVisible() const
{
    return buttons().testFlag(Apply);
}

} // namespace KCMSS
