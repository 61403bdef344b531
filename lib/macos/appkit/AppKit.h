#pragma once

// The headless user-interface layer: what the program's windows, dialogs and
// menus stand on where AppKit, AVKit and the workspace are not at hand. It
// draws nothing; every object holds the state its callers set, so tests read
// it back in process and a running process shows it through its control
// socket.
//
// - Windows and views (appkit/Window.h, appkit/View.h): a window with its
//   title, level, visibility and content view; views in a tree owned from the
//   content view down (buttons, text fields, image views with a tint, stack
//   views, player views), held by callers through weak outlets.
// - Window resources (appkit/WindowResource.h): small JSON files in the
//   bundle's resources folder that build a window and connect the owner's
//   outlets and actions by name; a missing resource loads nothing.
//   appkit/WindowController.h loads one on demand and runs windowDidLoad.
// - Screens (appkit/Screen.h): the displays of the display configuration
//   (Displays.h) in AppKit's coordinates; windows keep their frame, screen,
//   alpha value and whether they take the mouse, and a view marked for
//   drawing draws into a recording graphics context (appkit/GraphicsContext.h)
//   at its window's display().
// - Notification centres (NotificationCenter.h): default, workspace and
//   distributed, in process, synchronous on the posting thread; the system's
//   screen-parameter change on the default one (Displays.h).
// - The pasteboard (Pasteboard.h), the console session's dictionary with its
//   lock state (SessionDictionary.h), the user's defaults (UserDefaults.h),
//   the video player (VideoPlayer.h) and the workspace's URL opener
//   (UrlOpener.h).
// - The control socket (ControlSocket.h, ControlCommands.h): a test posts the
//   system's notifications, clicks controls, types into fields, ends videos
//   and dumps the window models of a running process.
//
// - The application object (appkit/Application.h): its delegate and main
//   menu, activation, termination (asking the delegate) and modal sessions,
//   on the application run loop, which tests replace by one of virtual time;
//   the process's activities and foreground state (ProcessInfo.h).
// - Alerts (appkit/Alert.h) with buttons, icon, style and accessory view, as
//   sheets on a window (Window.h: beginSheet, endSheet) or modal, answered
//   by a scripted modal responder in tests and through the control socket in
//   runs; repeating timers on the run loop (appkit/Timer.h).
// - Menus (appkit/Menu.h) from JSON menu resources (appkit/MenuResource.h),
//   which also make the application's delegate; view controllers from view
//   resources (appkit/ViewController.h).
// - Text views with their undo history (appkit/TextView.h), tables whose
//   rows are measured and made only while in sight, with cells made by
//   identifier from the resource's prototypes (appkit/TableView.h), scroll
//   and visual-effect views (appkit/ContainerViews.h), progress bars
//   (appkit/ProgressIndicator.h), the open panel (appkit/OpenPanel.h), and
//   the byte-count and time formatters (Formatters.h).
//
// Everything of the window layer lives on the main thread, as AppKit's does;
// the control socket's commands run there as blocks of the main run loop.
// Later windows add their view kinds with registerViewKind and their commands
// with registerControlCommand.

#include "macos/ControlCommands.h"
#include "macos/ControlSocket.h"
#include "macos/Displays.h"
#include "macos/Formatters.h"
#include "macos/NotificationCenter.h"
#include "macos/Pasteboard.h"
#include "macos/ProcessInfo.h"
#include "macos/SessionDictionary.h"
#include "macos/UrlOpener.h"
#include "macos/UserDefaults.h"
#include "macos/VideoPlayer.h"
#include "macos/appkit/Alert.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/ContainerViews.h"
#include "macos/appkit/GraphicsContext.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/MenuResource.h"
#include "macos/appkit/OpenPanel.h"
#include "macos/appkit/ProgressIndicator.h"
#include "macos/appkit/Screen.h"
#include "macos/appkit/TableView.h"
#include "macos/appkit/TextView.h"
#include "macos/appkit/Timer.h"
#include "macos/appkit/ViewController.h"
#include "macos/appkit/Window.h"
#include "macos/appkit/WindowController.h"
#include "macos/appkit/WindowResource.h"
