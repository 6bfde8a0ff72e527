// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "policykitdevicerules.h"
#include "utils.h"

#include <KAuth/HelperSupport>

int main(int argc, char **argv)
{
    // Lives until the process ends; helperMain serves requests until KAuth finds it idle.
    auto *responder = new PolicyKitDeviceRules;
    return KAuth::HelperSupport::helperMain(argc, argv, Utils::HelperId, responder);
}
