// SPDX-License-Identifier: MIT
// The platform kits that the program is written against, gathered in one place: every
// source of the program includes this header instead of the kits' headers one by one.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <Alert.h>
#include <AppFileInfo.h>
#include <Application.h>
#include <Bitmap.h>
#include <Button.h>
#include <File.h>
#include <FindDirectory.h>
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Invoker.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Path.h>
#include <PopUpMenu.h>
#include <Rect.h>
#include <Screen.h>
#include <StringView.h>
#include <SupportDefs.h>
#include <View.h>
#include <Window.h>
