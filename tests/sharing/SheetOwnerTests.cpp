/*
 * Checks, for both Flickr and Facebook, that the sharing sheet opens over the window passed to
 * handToSharing, is window-modal to that window, and moves when the next share comes from the
 * other window. SetUp points user defaults into a temporary folder and registers destinations that
 * wrap the fixture's two controllers. TearDown cancels both controllers and registers nullptr for
 * each service, so no registered destination outlives the controllers. sheet() returns the window
 * of whichever controller the case's service names.
 */
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QWindow>

#include "output/FacebookSharingDestination.h"
#include "output/FlickrSharingDestination.h"
#include "output/SharingHandOff.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "sharing/MyFacebookWindowController.h"
#include "sharing/MyFlickrWindowController.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

// A document's window, shown at `x`.
struct DocumentWindow {
    // The two windows are 700 wide at x 0 and 900, so they do not overlap and their centres (about
    // 350 and 1250) tell them apart.
    explicit DocumentWindow(int x)
    {
        window.setGeometry(x, 40, 700, 500);
        window.show();
    }
    QWidget window;
};

struct SheetCase {
    const char* name;
    SharingService service;
};

class SheetOwnerTest : public ::testing::TestWithParam<SheetCase> {
protected:
    // Runs once for the suite, before any fixture builds its controllers.
    static void SetUpTestSuite() { MainThread::markCurrentThreadAsMain(); }

    void SetUp() override
    {
        UserDefaults::standard().setStorageFolder(m_folder.file("config"));
        registerSharingDestination(SharingService::Flickr, std::make_shared<FlickrSharingDestination>(m_flickr));
        registerSharingDestination(SharingService::Facebook, std::make_shared<FacebookSharingDestination>(m_facebook));
    }
    void TearDown() override
    {
        // Both controllers get twCancel whatever the case's service, before their destinations are
        // unregistered.
        m_flickr.twCancel();
        m_facebook.twCancel();
        registerSharingDestination(SharingService::Flickr, nullptr);
        registerSharingDestination(SharingService::Facebook, nullptr);
    }

    QDialog* sheet()
    {
        // The parameter decides which controller's window is checked.
        return GetParam().service == SharingService::Flickr ? m_flickr.window() : m_facebook.window();
    }
    std::string image() const { return m_folder.file("Untitled.jpg"); }

    // Declared first, so the folder is built before the controllers and destroyed after them.
    test::TemporaryFolder m_folder;
    MyFlickrWindowController m_flickr { MyFlickrWindowController::Build::WhenNeeded };
    MyFacebookWindowController m_facebook { MyFacebookWindowController::Build::WhenNeeded };
};

// With two documents open, the sheet opens over the window whose page is
// shared, whichever window is active, and is modal to that window alone
// (the window system blocks the modal window's transient parent and no
// other); shared from the other window next, it moves there.
TEST_P(SheetOwnerTest, TheSheetOpensOverTheSharedPagesWindowModalToItAlone)
{
    DocumentWindow first(0);
    DocumentWindow second(900);
    // The first window is made active while the page is shared from the second, so the sheet's
    // owner must follow the window argument and not the active window.
    first.window.activateWindow();

    ASSERT_FALSE(handToSharing(GetParam().service, image(), &second.window).isError());
    ASSERT_TRUE(sheet()->isVisible());
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet()->windowHandle()->transientParent(), second.window.windowHandle());
    // A tolerance of 3 pixels is small against the 900-pixel gap between the two centres.
    EXPECT_NEAR(sheet()->geometry().center().x(), second.window.frameGeometry().center().x(), 3);

    ASSERT_FALSE(handToSharing(GetParam().service, image(), &first.window).isError());
    ASSERT_TRUE(sheet()->isVisible());
    EXPECT_EQ(sheet()->windowHandle()->transientParent(), first.window.windowHandle());
    EXPECT_NEAR(sheet()->geometry().center().x(), first.window.frameGeometry().center().x(), 3);
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
}

// The lambda gives each case its service name, e.g. BothServices/SheetOwnerTest.TheSheet…/Flickr.
INSTANTIATE_TEST_SUITE_P(BothServices, SheetOwnerTest,
    ::testing::Values(SheetCase { "Flickr", SharingService::Flickr }, SheetCase { "Facebook", SharingService::Facebook }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}
}
