#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "platform/archive/UserDefaults.h"

// Every user default the application keeps, each once, with its type and
// what it reads as before anything is stored. The names are those users'
// settings files already hold: renaming one loses the user's value. They
// stand here, below every layer that reads them (the sharing clients are
// the lowest), so that no layer spells a key of its own.
namespace montrelle::userdefault {

// The main window's view swap: transition type, option, seconds, and
// whether its background is transparent.
inline constexpr UserDefault<int64_t> TransitionTypeKey { "transitionType", 8 };
inline constexpr UserDefault<int64_t> TransitionOptionKey { "transitionOption", 0 };
inline constexpr UserDefault<double> WindowDurationKey { "windowDuration", 1.0 };
inline constexpr UserDefault<bool> TransparentBackgroundKey { "transparentBackground", true };

// The layout last chosen (LayoutValue.h), 4 being Free Style: a new page
// starts from it.
inline constexpr UserDefault<int64_t> LayoutKey { "layout", 4 };
// The page-size popup's index last chosen (PageSizePresets.h), written
// on each choice and read by nothing: the popup shows the preset of the
// page's own size, which another window's choice cannot change.
inline constexpr UserDefault<int64_t> PageSizeIndex { "PageSizeIndex", 9 };
// The road an export takes (ExportDispatch.h): 0 disk, 1 print, 2 e-mail,
// 3 Flickr, 4 Facebook.
inline constexpr UserDefault<int64_t> SAVEMODEL { "SAVEMODEL", 0 };

// Photo sorting, kept though nothing sorts by them.
inline constexpr UserDefault<int64_t> SortByKey { "sortby", 0 };
inline constexpr UserDefault<bool> AscendingKey { "ascending", true };
// Seconds of the page's layout animations, as earlier versions kept them;
// nothing reads it, the page's glides keeping a time of their own.
inline constexpr UserDefault<double> BrowseDurationKey { "browseDuration", 1.0 };
// The slideshow: its transition style, whether it advances by itself, and
// its interval in seconds.
inline constexpr UserDefault<int64_t> SlideTransitionKey { "slideTransition", 0 };
inline constexpr UserDefault<bool> SlideAutocycleKey { "slideAutocycle", true };
inline constexpr UserDefault<double> SlideIntervalKey { "slideInterval", 1.5 };

// Whether the document being opened was read from a project file, kept
// for earlier versions: a document goes by a flag of its own.
inline constexpr UserDefault<bool> IsFromSaveProject { "IsFromSaveProject", false };
// Written at every start and cleared when a project file is read; nothing
// reads it.
inline constexpr UserDefault<bool> ISAREADYLOAD { "ISAREADYLOAD", false };

// Seconds since 1 January 2001 of the first document creation (or of the
// last "Remind me later") and of the latest one, and whether the user has
// answered the rating prompt for good.
inline constexpr UserDefault<double> FirstTime { "FirstTime", 0 };
inline constexpr UserDefault<double> LastTime { "LastTime", 0 };
inline constexpr UserDefault<bool> RateApp2 { "RateApp2", false };

// The Facebook account's stored token, its expiry and the permissions it
// was granted, as they have always been spelt.
inline constexpr UserDefault<const char*> FacebookAccessTokenKey { "FBAStoreccessToken", nullptr };
inline constexpr UserDefault<std::optional<PropertyList::Date>> FacebookTokenExpiryKey { "FBStoreTokenExpiry", std::nullopt };
inline constexpr UserDefault<const char*> FacebookAccessPermissionsKey { "FBStoreAccessPermissions", nullptr };
// Where the services are; tests point them at stand-ins, and an empty
// value reads as the service's own address.
inline constexpr UserDefault<const char*> FacebookGraphEndpointKey { "FacebookGraphEndpoint", "https://graph.facebook.com" };
inline constexpr UserDefault<const char*> FacebookWebSiteKey { "FacebookWebSite", "http://www.facebook.com" };
inline constexpr UserDefault<const char*> FlickrRESTEndpointKey { "FlickrRESTAPIEndpoint", "https://api.flickr.com/services/rest/" };
inline constexpr UserDefault<const char*> FlickrUploadEndpointKey { "FlickrUploadEndpoint", "https://up.flickr.com/services/upload/" };
inline constexpr UserDefault<const char*> FlickrOAuthEndpointKey { "FlickrOAuthEndpoint", "https://www.flickr.com/services/oauth/" };
inline constexpr UserDefault<const char*> FlickrWebSiteKey { "FlickrWebSite", "https://www.flickr.com" };

// What every document creation writes again, in this order, whatever the
// user chose before: each key its initial value.
inline constexpr std::tuple kSeededAtEveryDocument { TransitionTypeKey, TransitionOptionKey, WindowDurationKey,
    TransparentBackgroundKey, LayoutKey, SortByKey, AscendingKey, BrowseDurationKey, SlideTransitionKey,
    SlideAutocycleKey, SlideIntervalKey, PageSizeIndex, SAVEMODEL, IsFromSaveProject };

}
