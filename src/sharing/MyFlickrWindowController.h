#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "sharing/FlickrAPIContext.h"
#include "sharing/FlickrAPIRequest.h"

class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace montrelle {

class FlickrDesTextView;
class FlickrTitleTextView;

// The Flickr sheet: signs the user in through the browser (OAuth: request
// token, the user's consent on the site, the verifier the site hands back
// through our URL scheme, access token), then uploads the exported picture
// with a title and a description. The old-style sign-in (a frob the user
// authorises in the browser, asked for its auth token until they have)
// gives a token that Test Login uses and Upgrade Token turns into an OAuth
// one, signing the sheet in. Tokens live in memory only: every run of the
// application signs in afresh.
class MyFlickrWindowController : private FlickrAPIRequestDelegate {
public:
    // The sheet's sizes signed out and signed in.
    static constexpr Size kSignedOutSize { 339, 100 };
    static constexpr Size kSignedInSize { 339, 369 };
    static constexpr const char* kCallbackURLBaseString = "montrelle://callback";
    // The stages of the sign-in and the upload, as the error panel names them.
    static constexpr const char* kOAuthAuth = "OAuth";
    static constexpr const char* kFrobRequest = "Frob";
    static constexpr const char* kTryObtainAuthToken = "TryAuth";
    static constexpr const char* kTestLogin = "TestLogin";
    static constexpr const char* kUpgradeToken = "UpgradeToken";
    static constexpr const char* kUpload = "Upload";
    // How long the old-style sign-in waits before asking for the token again.
    static constexpr int kTryObtainAuthTokenIntervalMs = 3000;
    static constexpr double kRequestTimeout = 60.0;
    // The application's registration with the site.
    static constexpr const char* kAPIKey = "4d6f6e7472656c6c65436f6c6c616765";
    static constexpr const char* kSharedSecret = "5368617265506167";

    // The sheet's window is made with the controller, or, for a start that
    // has better things to do before its first paint, when first needed:
    // by ensureWindow(), window(), beginSheet() or checkUpSignState(). Its
    // actions come from its buttons, and so find it made.
    enum class Build { Now, WhenNeeded };

    explicit MyFlickrWindowController(Build = Build::Now);
    ~MyFlickrWindowController() override;
    MyFlickrWindowController(const MyFlickrWindowController&) = delete;
    MyFlickrWindowController& operator=(const MyFlickrWindowController&) = delete;

    void ensureWindow();
    QDialog* window();

    void setImagePath(const std::string& path) { m_strimagepath = path; }
    const std::string& imagePath() const { return m_strimagepath; }
    bool getSignState() const { return m_issigninsuccess; }
    void checkUpSignState();
    // Shows the sheet in front of the parent (the document's window).
    void beginSheet(QWidget* parent);
    // Cancel: closes the sheet; an upload still on its way is stopped.
    void twCancel();

    void oauthAuthenticationAction();
    void oldStyleAuthentication();
    void tryObtainAuthToken();
    void testLoginAction();
    void upgradeTokenAction();
    void uploadPhoto();
    void changeText();
    // An address of our scheme, handed over by the desktop.
    void handleIncomingURL(const std::string& url);

    // The sheet's controls, as the tests and the end-to-end runs reach them.
    QPushButton* signInButton() const { return m_ibsignin; }
    QPushButton* oldStyleAuthButton() const { return m_oldStyleAuthButton; }
    QPushButton* testLoginButton() const { return m_testLoginButton; }
    QPushButton* upgradeTokenButton() const { return m_upgradeTokenButton; }
    const FlickrAPIContext& context() const { return m_flickrContext; }
    QPushButton* uploadButton() const { return m_ibupload; }
    QPushButton* cancelButton() const { return m_ibcancel; }
    QGroupBox* box() const { return m_boxview; }
    QLabel* signInLine() const { return m_ibtextsigninfo; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QProgressBar* progress() const { return m_ibprogress; }
    FlickrTitleTextView* titleField() const { return m_fttv; }
    FlickrDesTextView* descriptionField() const { return m_fdtv; }
    QLineEdit* tagsField() const { return m_ibtags; }
    const std::string& strtitle() const { return m_strtitle; }
    const std::string& strdescription() const { return m_strdescription; }

private:
    void buildWindow();
    void placeControls();
    void setFieldsEnabled(bool enabled);
    void showProgress(bool shown);
    void setSignInButtonsEnabled(bool enabled);
    // The end of either road: the sheet grows and offers the upload.
    void signedIn(const std::string& token, const std::string& secret, const std::string& userName);

    void flickrAPIRequestDidObtainOAuthRequestToken(FlickrAPIRequest&, const std::string& token, const std::string& secret) override;
    void flickrAPIRequestDidObtainOAuthAccessToken(FlickrAPIRequest&, const std::string& token, const std::string& secret,
        const std::string& userFullName, const std::string& userName, const std::string& userNSID) override;
    void flickrAPIRequestDidCompleteWithResponse(FlickrAPIRequest&, const FlickrResponse& response) override;
    void flickrAPIRequestDidFailWithError(FlickrAPIRequest&, const Error& error) override;

    FlickrAPIContext m_flickrContext;
    FlickrAPIRequest m_flickrRequest;
    std::string m_strimagepath;
    // The request token the browser is expected to hand back; empty when no
    // sign-in waits for the browser.
    std::string m_pendingRequestToken;
    // The old-style sign-in's frob, and the user it named.
    std::string m_frob;
    std::string m_oldStyleUserName;
    bool m_issigninsuccess = false;
    std::string m_strtitle;
    std::string m_strdescription;

    std::unique_ptr<QDialog> m_window;
    QGroupBox* m_boxview = nullptr;
    QProgressBar* m_ibprogress = nullptr;
    QPushButton* m_ibcancel = nullptr;
    QPushButton* m_ibupload = nullptr;
    QPushButton* m_ibsignin = nullptr;
    QPushButton* m_oldStyleAuthButton = nullptr;
    QPushButton* m_testLoginButton = nullptr;
    QPushButton* m_upgradeTokenButton = nullptr;
    QTimer* m_tryObtainAuthTokenTimer = nullptr;
    QLabel* m_ibtextsigninfo = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLineEdit* m_ibtags = nullptr;
    FlickrDesTextView* m_fdtv = nullptr;
    FlickrTitleTextView* m_fttv = nullptr;
};

}
