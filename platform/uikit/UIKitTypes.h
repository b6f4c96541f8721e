/*
 * Gives the UI layer its shared choices, bit sets and constants. Single choices are enum class and
 * need a cast to become numbers; bit sets are plain unsigned enums that can be joined with |. Such
 * a join yields an unsigned, so it takes a cast to get back to the enum type. The same name in two
 * enums may have different numbers, so convert between them by name.
 */
#pragma once

#include <cstdint>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/sim/Device.h"

// Enumerations and small constants of the UI layer, with the platform's raw
// values (they reach request parameters and interface files as numbers).

// How long every transition that the system animates takes here (presenting
// and dismissing controllers, pushing and popping, alerts, sheets and
// popovers going away). What the platform reports "after the animation"
// arrives this many seconds of virtual time later; a transition made without
// animation completes at once and reports on the next turn of the main run loop.
inline constexpr double UIKitTransitionDuration = 0.35;

// The status bar's height in points, left out of the screen's application frame.
inline constexpr CGFloat UIKitStatusBarHeight = 20;

inline constexpr UIUserInterfaceIdiom UIUserInterfaceIdiomPhone = UIUserInterfaceIdiom::Phone;
inline constexpr UIUserInterfaceIdiom UIUserInterfaceIdiomPad = UIUserInterfaceIdiom::Pad;

// The idiom of the device running this code.
UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM();

// Numbered from 1, and each number is the bit position of its mask below: LandscapeRight is 3, its
// mask 1 << 3 = 8.
enum class UIInterfaceOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

inline constexpr bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
}

// Masks: bit (1 << orientation).
enum UIInterfaceOrientationMask : unsigned {
    UIInterfaceOrientationMaskPortrait = 1u << 1,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
    UIInterfaceOrientationMaskLandscapeRight = 1u << 3,
    UIInterfaceOrientationMaskLandscapeLeft = 1u << 4,
    // 8 | 16 = 24. All adds 2 and 4 to make 30; AllButUpsideDown leaves out the 4 to make 26.
    UIInterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
    UIInterfaceOrientationMaskAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    UIInterfaceOrientationMaskAllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

// The landscape names trade numbers with UIInterfaceOrientation: 3 is LandscapeLeft here and
// LandscapeRight there, since the interface turns against the device. A plain cast keeps the
// number but changes the name, and Unknown, FaceUp and FaceDown have no counterpart there.
enum class UIDeviceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

enum class UIApplicationState : int { Active = 0, Inactive = 1, Background = 2 };

enum class UIStatusBarStyle : int { Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

// BlackTranslucent is 2 here and in UIActionSheetStyle but 1 in UIStatusBarStyle, so a cast
// between them can change the style.
enum class UIBarStyle : int { Default = 0, Black = 1, BlackTranslucent = 2 };

enum class UIViewContentMode : int {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

enum class NSTextAlignment : int { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

enum class UIViewAnimationCurve : int { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// A set bit marks a part that may stretch; FlexibleWidth | FlexibleHeight is 2 | 16 = 18.
enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1u << 0,
    UIViewAutoresizingFlexibleWidth = 1u << 1,
    UIViewAutoresizingFlexibleRightMargin = 1u << 2,
    UIViewAutoresizingFlexibleTopMargin = 1u << 3,
    UIViewAutoresizingFlexibleHeight = 1u << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1u << 5,
};

enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionLayoutSubviews = 1u << 0,
    UIViewAnimationOptionAllowUserInteraction = 1u << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1u << 2,
    UIViewAnimationOptionRepeat = 1u << 3,
    UIViewAnimationOptionAutoreverse = 1u << 4,
    // The curve is a number kept from bit 16 up, not a set of flags: shifted down by 16 it equals
    // the UIViewAnimationCurve of the same name. EaseInOut is 0, so it cannot be found with &, and
    // Linear holds the bits of both EaseIn and EaseOut.
    UIViewAnimationOptionCurveEaseInOut = 0u << 16,
    UIViewAnimationOptionCurveEaseIn = 1u << 16,
    UIViewAnimationOptionCurveEaseOut = 2u << 16,
    UIViewAnimationOptionCurveLinear = 3u << 16,
};

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1u << 0,
    UIControlEventTouchDownRepeat = 1u << 1,
    UIControlEventTouchDragInside = 1u << 2,
    UIControlEventTouchDragOutside = 1u << 3,
    UIControlEventTouchDragEnter = 1u << 4,
    UIControlEventTouchDragExit = 1u << 5,
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventTouchUpOutside = 1u << 7,
    UIControlEventTouchCancel = 1u << 8,
    // Bit 12 lies just above AllTouchEvents, which covers bits 0 to 11, so that mask does not
    // match a value change.
    UIControlEventValueChanged = 1u << 12,
    UIControlEventEditingDidBegin = 1u << 16,
    UIControlEventEditingChanged = 1u << 17,
    UIControlEventEditingDidEnd = 1u << 18,
    UIControlEventEditingDidEndOnExit = 1u << 19,
    UIControlEventAllTouchEvents = 0x00000FFFu,
    // Bits 16 to 19, the four editing events above.
    UIControlEventAllEditingEvents = 0x000F0000u,
    UIControlEventAllEvents = 0xFFFFFFFFu,
};

// Normal is the absence of the other bits; highlighted and selected together are 1 | 4 = 5.
enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1u << 0,
    UIControlStateDisabled = 1u << 1,
    UIControlStateSelected = 1u << 2,
};

enum class UIButtonType : int {
    Custom = 0,
    RoundedRect = 1,
    DetailDisclosure = 2,
    InfoLight = 3,
    InfoDark = 4,
    ContactAdd = 5,
};

enum class UIActivityIndicatorViewStyle : int { WhiteLarge = 0, White = 1, Gray = 2 };

enum class UIProgressViewStyle : int { Default = 0, Bar = 1 };

enum class UIModalPresentationStyle : int { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3, Custom = 4 };

enum class UIModalTransitionStyle : int { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

enum class UIActionSheetStyle : int { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

enum class UIAlertViewStyle : int { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

enum UIPopoverArrowDirection : unsigned {
    UIPopoverArrowDirectionUp = 1u << 0,
    UIPopoverArrowDirectionDown = 1u << 1,
    UIPopoverArrowDirectionLeft = 1u << 2,
    UIPopoverArrowDirectionRight = 1u << 3,
    UIPopoverArrowDirectionAny = 0xFu,
    // Has every bit set, so each direction bit tests true in it; compare for equality before
    // testing directions.
    UIPopoverArrowDirectionUnknown = 0xFFFFFFFFu,
};

enum class UIImagePickerControllerSourceType : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

enum class UIImagePickerControllerCameraDevice : int { Rear = 0, Front = 1 };
