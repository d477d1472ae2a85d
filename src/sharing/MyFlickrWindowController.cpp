/*
 * Runs the Flickr sheet: it builds the dialog, lets the user sign in by OAuth through the browser
 * or by the old-style frob, and then uploads the exported picture with a title and a description.
 * All calls go through the one FlickrAPIRequest, and the stage stored in its session info before
 * each call tells the shared completion and failure callbacks which step has answered. The OAuth
 * road runs from the request-token callback, through the browser, to handleIncomingURL() and the
 * access-token callback. The old-style road runs from the frob, through a single-shot timer that
 * keeps asking for the token, to Upgrade Token. Both roads end in signedIn(), which grows the
 * sheet and enables Upload.
 */
#include "sharing/MyFlickrWindowController.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "platform/core/Log.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/IncomingURL.h"
#include "platform/gui/Workspace.h"
#include "platform/qt/Sheet.h"
#include "sharing/FlickrDesTextView.h"
#include "sharing/FlickrTitleTextView.h"
#include "sharing/UploadFileType.h"

namespace montrelle {

namespace {

// Horizontal inset of the status line, the bottom buttons and the progress bar, measured against
// the sheet's fixed width of 339.
constexpr int kMargin = 20;
constexpr int kButtonHeight = 30;
// The rows above the box: the sign-in buttons, wider than the others so
// that three titles fit, then the status line.
constexpr int kSignInRowX = 12;
// The rows stack without overlap: the sign-in buttons span 8 to 34, the status line starts at 38,
// and the box starts at 60.
constexpr int kSignInRowY = 8;
constexpr int kSignInRowHeight = 26;
constexpr int kStatusRowY = 38;
constexpr int kStatusRowHeight = 18;
constexpr int kBoxY = 60;

// The stage is the session-info string of the failed call, such as "Upload" or "TryAuth", quoted
// as it stands in the message.
void apiErrorPanel(const std::string& stage, const Error& error)
{
    Dialogs::shared().runAlert({ "API Error",
        "An error occurred in the stage \"" + stage + "\", error: " + error.message, { "Dismiss" }, true });
}

}

// The request is built over the context, which is declared first and so is constructed first; it
// uses the context's keys and tokens for every call.
MyFlickrWindowController::MyFlickrWindowController(Build build)
    : m_flickrContext(kAPIKey, kSharedSecret)
    , m_flickrRequest(m_flickrContext)
{
    m_flickrRequest.setDelegate(this);
    m_flickrRequest.setRequestTimeoutInterval(kRequestTimeout);
    // The desktop hands our scheme's addresses to the last sheet made.
    IncomingURL::setHandler([this](const std::string& url) { handleIncomingURL(url); });
    // With Build::WhenNeeded every widget pointer stays null until ensureWindow() runs, so any
    // code that touches a widget must go through it first.
    if (build == Build::Now)
        buildWindow();
}

// The handler is unhooked first so that the desktop can no longer call into a dying object. The
// delegate is cleared before cancel() so that nothing the request reports from then on reaches
// this controller.
MyFlickrWindowController::~MyFlickrWindowController()
{
    IncomingURL::setHandler(nullptr);
    m_flickrRequest.setDelegate(nullptr);
    m_flickrRequest.cancel();
}

void MyFlickrWindowController::ensureWindow()
{
    if (!m_window)
        buildWindow();
}

QDialog* MyFlickrWindowController::window()
{
    ensureWindow();
    return m_window.get();
}

// Every widget is a child of the dialog, so the dialog's unique_ptr owns them all and the raw
// member pointers are only views. The dialog is also the context object of each connection, so the
// connections die with it.
void MyFlickrWindowController::buildWindow()
{
    m_window = std::make_unique<QDialog>();
    m_window->setWindowTitle(QStringLiteral("Flickr"));
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->setObjectName(QStringLiteral("flickrSheet"));

    m_ibsignin = new QPushButton(QStringLiteral("Sign in"), m_window.get());
    m_ibsignin->setObjectName(QStringLiteral("flickrSignIn"));
    m_ibsignin->setGeometry(kSignInRowX, kSignInRowY, 84, kSignInRowHeight);
    QObject::connect(m_ibsignin, &QPushButton::clicked, m_window.get(), [this] { oauthAuthenticationAction(); });
    m_oldStyleAuthButton = new QPushButton(QStringLiteral("Old-Style Sign in"), m_window.get());
    m_oldStyleAuthButton->setObjectName(QStringLiteral("flickrOldStyleSignIn"));
    m_oldStyleAuthButton->setGeometry(kSignInRowX + 88, kSignInRowY, 114, kSignInRowHeight);
    QObject::connect(m_oldStyleAuthButton, &QPushButton::clicked, m_window.get(), [this] { oldStyleAuthentication(); });
    m_upgradeTokenButton = new QPushButton(QStringLiteral("Upgrade Token"), m_window.get());
    m_upgradeTokenButton->setObjectName(QStringLiteral("flickrUpgradeToken"));
    // Takes the rest of the row after an inset of 12 on each side: 339 - 24 - 206 = 109 pixels
    // wide.
    m_upgradeTokenButton->setGeometry(kSignInRowX + 206, kSignInRowY, 339 - 2 * kSignInRowX - 206, kSignInRowHeight);
    m_upgradeTokenButton->setEnabled(false);
    QObject::connect(m_upgradeTokenButton, &QPushButton::clicked, m_window.get(), [this] { upgradeTokenAction(); });

    m_ibprogress = new QProgressBar(m_window.get());
    // A range of 0 to 0 makes Qt show a busy indicator with no percentage, since neither upload
    // nor sign-in reports its progress here.
    m_ibprogress->setRange(0, 0);
    m_ibprogress->setTextVisible(false);
    m_ibprogress->hide();

    m_ibtextsigninfo = new QLabel(m_window.get());
    // Shares its place with the progress label: signedIn() hides the progress label and shows this
    // one, so only one of them is visible at a time.
    m_ibtextsigninfo->setGeometry(kMargin, kStatusRowY, 339 - 2 * kMargin, kStatusRowHeight);
    m_ibtextsigninfo->hide();
    m_progressLabel = new QLabel(m_window.get());
    m_progressLabel->setGeometry(kMargin, kStatusRowY, 339 - 2 * kMargin, kStatusRowHeight);

    m_tryObtainAuthTokenTimer = new QTimer(m_window.get());
    // Single-shot: each new poll for the token is started explicitly, either after the frob
    // arrives or after each failed try, and twCancel() stops it.
    m_tryObtainAuthTokenTimer->setSingleShot(true);
    m_tryObtainAuthTokenTimer->setInterval(kTryObtainAuthTokenIntervalMs);
    QObject::connect(m_tryObtainAuthTokenTimer, &QTimer::timeout, m_window.get(), [this] { tryObtainAuthToken(); });

    m_boxview = new QGroupBox(m_window.get());
    m_boxview->setGeometry(12, kBoxY, 339 - 24, 258);
    auto* titleLabel = new QLabel(QStringLiteral("Title:"), m_boxview);
    titleLabel->setGeometry(10, 10, 100, 20);
    m_fttv = new FlickrTitleTextView(m_boxview);
    m_fttv->setObjectName(QStringLiteral("flickrTitle"));
    m_fttv->setGeometry(10, 32, 295, 26);
    auto* descriptionLabel = new QLabel(QStringLiteral("Description:"), m_boxview);
    descriptionLabel->setGeometry(10, 64, 150, 20);
    m_fdtv = new FlickrDesTextView(m_boxview);
    m_fdtv->setObjectName(QStringLiteral("flickrDescription"));
    m_fdtv->setGeometry(10, 86, 295, 110);
    auto* tagsLabel = new QLabel(QStringLiteral("Tags:"), m_boxview);
    tagsLabel->setGeometry(10, 202, 100, 20);
    m_ibtags = new QLineEdit(m_boxview);
    m_ibtags->setGeometry(10, 224, 295, 26);
    m_fttv->setmfwc(this);
    m_fdtv->setmfwc(this);

    m_ibcancel = new QPushButton(QStringLiteral("Cancel"), m_window.get());
    m_ibcancel->setObjectName(QStringLiteral("flickrCancel"));
    QObject::connect(m_ibcancel, &QPushButton::clicked, m_window.get(), [this] { twCancel(); });
    m_testLoginButton = new QPushButton(QStringLiteral("Test Login"), m_window.get());
    m_testLoginButton->setObjectName(QStringLiteral("flickrTestLogin"));
    QObject::connect(m_testLoginButton, &QPushButton::clicked, m_window.get(), [this] { testLoginAction(); });
    m_ibupload = new QPushButton(QStringLiteral("Upload"), m_window.get());
    m_ibupload->setObjectName(QStringLiteral("flickrUpload"));
    QObject::connect(m_ibupload, &QPushButton::clicked, m_window.get(), [this] { uploadPhoto(); });
    // Escape and the window's close button are Cancel too.
    QObject::connect(m_window.get(), &QDialog::rejected, m_window.get(), [this] { twCancel(); });

    // Starts at the signed-out size, 339 by 100, with the box hidden. placeControls() must run
    // after the size is set, because it reads the height.
    m_window->setFixedSize(static_cast<int>(kSignedOutSize.width), static_cast<int>(kSignedOutSize.height));
    placeControls();
    m_boxview->hide();
    m_ibupload->setEnabled(false);
}

// Worked numbers: signed out, the height is 100, so y = 100 - 30 - 12 = 58; signed in, the height
// is 369, so y = 327. Upload sits at x = 229, Cancel at x = 131 and Test Login at x = 20.
void MyFlickrWindowController::placeControls()
{
    // The buttons keep to the bottom edge as the sheet grows downwards.
    int y = m_window->height() - kButtonHeight - 12;
    m_ibupload->setGeometry(339 - kMargin - 90, y, 90, kButtonHeight);
    m_ibcancel->setGeometry(339 - kMargin - 90 - 8 - 90, y, 90, kButtonHeight);
    m_testLoginButton->setGeometry(kMargin, y, 100, kButtonHeight);
}

void MyFlickrWindowController::setSignInButtonsEnabled(bool enabled)
{
    m_ibsignin->setEnabled(enabled);
    m_oldStyleAuthButton->setEnabled(enabled);
}

void MyFlickrWindowController::setFieldsEnabled(bool enabled)
{
    m_fttv->setEnabled(enabled);
    m_fdtv->setEnabled(enabled);
    m_ibtags->setEnabled(enabled);
}

// The geometry is chosen from the sign-in state at the moment of the call, so it has to be called
// again after m_issigninsuccess changes for the bar to move.
void MyFlickrWindowController::showProgress(bool shown)
{
    // Signing in, it stands in for the hidden Sign in button; uploading,
    // it sits beside the buttons, clear of "Signed in".
    if (m_issigninsuccess)
        m_ibprogress->setGeometry(kMargin, m_ibcancel->y() + 6, 110, 18);
    else
        m_ibprogress->setGeometry(kSignInRowX, kSignInRowY + 4, 84, 18);
    m_ibprogress->setVisible(shown);
}

// Builds the window if it is missing, because it reads the box and the timer.
void MyFlickrWindowController::checkUpSignState()
{
    ensureWindow();
    if (m_issigninsuccess) {
        m_boxview->show();
        m_ibupload->setEnabled(true);
        m_ibsignin->setEnabled(false);
    } else {
        m_boxview->hide();
        m_ibupload->setEnabled(false);
        // A sign-in abandoned in the browser must not leave the sheet
        // without its Sign in button; a late answer still completes it.
        if (!m_flickrRequest.isRunning() && !m_tryObtainAuthTokenTimer->isActive()) {
            m_ibsignin->show();
            setSignInButtonsEnabled(true);
            showProgress(false);
        }
    }
}

void MyFlickrWindowController::beginSheet(QWidget* parent)
{
    ensureWindow();
    placeControls();
    montrelle::beginSheet(m_window.get(), parent);
}

// The sheet is hidden, not destroyed, so the sign-in state and the tokens survive until the
// controller goes.
void MyFlickrWindowController::twCancel()
{
    // A sheet never made has nothing under way to stop.
    if (!m_window)
        return;
    // Closing the sheet while an upload is on its way stops it: the user
    // has taken the picture back.
    if (m_flickrRequest.isRunning() && m_flickrRequest.sessionInfo() == kUpload) {
        m_flickrRequest.cancel();
        setFieldsEnabled(true);
        m_ibupload->setEnabled(true);
        showProgress(false);
        m_progressLabel->clear();
    }
    // Nor does the old-style sign-in go on asking for a token nobody waits
    // for any more.
    if (m_tryObtainAuthTokenTimer->isActive() || m_flickrRequest.sessionInfo() == kTryObtainAuthToken) {
        m_tryObtainAuthTokenTimer->stop();
        m_flickrRequest.cancel();
        // Clears the stage, so a later report for this call no longer matches kTryObtainAuthToken
        // and the failure path does not start the timer again.
        m_flickrRequest.setSessionInfo({});
        m_progressLabel->clear();
    }
    m_window->hide();
}

// Copies the current field texts into the strings that uploadPhoto() sends; without this the
// upload would carry the texts from the previous call.
void MyFlickrWindowController::changeText()
{
    m_strtitle = m_fttv->text().toStdString();
    m_strdescription = m_fdtv->toPlainText().toStdString();
}

void MyFlickrWindowController::oauthAuthenticationAction()
{
    // The site answers through the browser, which hands its answer to us
    // by our address scheme: without a way in, the sheet would wait for
    // ever.
    if (const std::string& reason = IncomingURL::unavailableReason(); !reason.empty()) {
        Dialogs::shared().runAlert({ "Sign in through the browser is unavailable.",
            reason + " Old-Style Sign in does not need it.", { "OK" }, false, false, nullptr });
        return;
    }
    m_progressLabel->setText(QStringLiteral("Starting OAuth authentication..."));
    m_progressLabel->show();
    m_flickrRequest.setSessionInfo(kOAuthAuth);
    // Clears any token from an earlier try, so a late callback for it is rejected while the new
    // request token is still on its way.
    m_pendingRequestToken.clear();
    setSignInButtonsEnabled(false);
    m_flickrRequest.fetchOAuthRequestTokenWithCallbackURL(kCallbackURLBaseString);
    // A failure reported at once has already put the buttons back.
    if (!m_flickrRequest.isRunning())
        return;
    // The busy bar takes the hidden button's place at the same x and width, through showProgress()
    // while still signed out.
    m_ibsignin->hide();
    showProgress(true);
}

// Clears the OAuth tokens and the old auth token, so the frob call is made without any earlier
// credentials.
void MyFlickrWindowController::oldStyleAuthentication()
{
    m_progressLabel->setText(QStringLiteral("Starting old-style authentication..."));
    m_progressLabel->show();
    // A half-done OAuth sign-in would otherwise sign the calls with a
    // request token the site no longer takes.
    m_pendingRequestToken.clear();
    m_flickrContext.setOAuthToken({});
    m_flickrContext.setOAuthTokenSecret({});
    m_flickrContext.setAuthToken({});
    m_flickrRequest.setSessionInfo(kFrobRequest);
    setSignInButtonsEnabled(false);
    m_flickrRequest.callAPIMethodWithGET("flickr.auth.getFrob");
}

// Called by the timer 3000 ms after the frob arrives and after each failed try. It sends the
// stored frob, which the user authorises in the browser.
void MyFlickrWindowController::tryObtainAuthToken()
{
    m_flickrRequest.setSessionInfo(kTryObtainAuthToken);
    m_flickrRequest.callAPIMethodWithGET("flickr.auth.getToken", { { "frob", m_frob } });
}

void MyFlickrWindowController::testLoginAction()
{
    // Either kind of token is enough: the OAuth one after signing in, or the old-style one before
    // its upgrade.
    if (m_flickrContext.OAuthToken().empty() && m_flickrContext.authToken().empty()) {
        Dialogs::shared().runAlert({ "No Auth Token", "Please authenticate first", { "Dismiss" }, false });
        return;
    }
    m_flickrRequest.setSessionInfo(kTestLogin);
    m_progressLabel->setText(QStringLiteral("Calling flickr.test.login..."));
    m_progressLabel->show();
    m_testLoginButton->setEnabled(false);
    m_flickrRequest.callAPIMethodWithGET("flickr.test.login");
}

// Only the old-style token can be upgraded. The button stays disabled until the call answers
// either way.
void MyFlickrWindowController::upgradeTokenAction()
{
    if (m_flickrContext.authToken().empty())
        return;
    m_flickrRequest.setSessionInfo(kUpgradeToken);
    m_progressLabel->setText(QStringLiteral("Upgrading the token..."));
    m_progressLabel->show();
    m_upgradeTokenButton->setEnabled(false);
    m_flickrRequest.callAPIMethodWithGET("flickr.auth.oauth.getAccessToken");
}

// The request token and its secret go into the context so that the access-token exchange is signed
// with them. Recording the token lets handleIncomingURL() match the browser's answer to this
// sign-in.
void MyFlickrWindowController::flickrAPIRequestDidObtainOAuthRequestToken(FlickrAPIRequest&, const std::string& token, const std::string& secret)
{
    m_flickrContext.setOAuthToken(token);
    m_flickrContext.setOAuthTokenSecret(secret);
    m_pendingRequestToken = token;
    Workspace::openURL(m_flickrContext.userAuthorizationURLWithRequestToken(token, FlickrPermission::Write));
    m_progressLabel->setText(QStringLiteral("Waiting fo user authentication (OAuth)..."));
}

void MyFlickrWindowController::handleIncomingURL(const std::string& url)
{
    std::string requestToken;
    std::string verifier;
    // Only the answer to the sign-in under way goes on to the site: any
    // other address (a stale page, one typed by hand) would only earn a
    // refusal and end a sign-in that may still complete.
    if (!ExtractOAuthCallback(url, kCallbackURLBaseString, &requestToken, &verifier)
        || m_pendingRequestToken.empty() || requestToken != m_pendingRequestToken || m_flickrRequest.isRunning()) {
        logWarning("Invalid callback URL");
        return;
    }
    // Clearing it before the exchange means a second delivery of the same address fails the match
    // above and is ignored.
    m_pendingRequestToken.clear();
    // Marks the stage as OAuth, so a failed exchange puts the sign-in buttons back through the
    // failure path.
    m_flickrRequest.setSessionInfo(kOAuthAuth);
    m_flickrRequest.fetchOAuthAccessTokenWithRequestToken(requestToken, verifier);
}

void MyFlickrWindowController::flickrAPIRequestDidObtainOAuthAccessToken(FlickrAPIRequest&, const std::string& token, const std::string& secret,
    const std::string&, const std::string& userName, const std::string&)
{
    signedIn(token, secret, userName);
}

void MyFlickrWindowController::signedIn(const std::string& token, const std::string& secret, const std::string& userName)
{
    m_flickrContext.setOAuthToken(token);
    m_flickrContext.setOAuthTokenSecret(secret);
    m_progressLabel->setText(QStringLiteral("Authenticated"));
    m_progressLabel->hide();
    m_testLoginButton->setEnabled(true);
    m_issigninsuccess = true;
    m_ibtextsigninfo->setText(QString::fromStdString("Signed is as " + userName));
    m_boxview->show();
    m_ibupload->setEnabled(true);
    // The sheet grows downwards once, its top edge in place.
    if (m_window->height() == static_cast<int>(kSignedOutSize.height)) {
        m_window->setFixedSize(static_cast<int>(kSignedInSize.width), static_cast<int>(kSignedInSize.height));
        placeControls();
    }
    // The button was hidden while OAuth was running. It comes back, disabled, as a label of the
    // state.
    m_ibsignin->show();
    m_ibsignin->setText(QStringLiteral("Signed in"));
    setSignInButtonsEnabled(false);
    showProgress(false);
    m_ibtextsigninfo->show();
}

// Cancel stays enabled so that twCancel() can stop the upload while it runs; the fields and Upload
// come back on success or failure.
void MyFlickrWindowController::uploadPhoto()
{
    if (!m_issigninsuccess)
        return;
    m_ibsignin->setEnabled(false);
    setFieldsEnabled(false);
    m_ibupload->setEnabled(false);
    m_ibcancel->setEnabled(true);
    showProgress(true);
    changeText();
    // The name and type follow what the file holds: the export writes the
    // format the user chose, not always PNG.
    UploadFileType type = UploadFileType::ofFileAtPath(m_strimagepath);
    m_flickrRequest.setSessionInfo(kUpload);
    m_progressLabel->setText(QStringLiteral("Uploading photos..."));
    m_flickrRequest.uploadImageStream(m_strimagepath, "brivanta." + type.extension, type.MIMEType,
        { { "title", m_strtitle }, { "description", m_strdescription } });
}

void MyFlickrWindowController::flickrAPIRequestDidCompleteWithResponse(FlickrAPIRequest& request, const FlickrResponse& response)
{
    m_progressLabel->setText(QStringLiteral("API call succeeded"));
    // Copied, because the handlers below reset the request's session info while this value is
    // still being read.
    const std::string stage = request.sessionInfo();
    if (stage == kFrobRequest) {
        m_frob = response.text("frob._text");
        // Without a frob the browser would show the user nothing to allow
        // and the token would be asked for without end.
        if (m_frob.empty()) {
            // Goes through the failure path with the stage still set to Frob, so the sign-in
            // buttons come back and the error panel names the stage.
            flickrAPIRequestDidFailWithError(request, Error(kFlickrErrorDomain, FlickrFaultyResponseError, "Flickr's answer holds no frob."));
            return;
        }
        Workspace::openURL(m_flickrContext.loginURLFromFrob(m_frob, FlickrPermission::Write));
        // The first token poll waits the timer's interval, giving the user time to allow access in
        // the browser.
        m_tryObtainAuthTokenTimer->start();
        m_progressLabel->setText(QStringLiteral("Waiting for user authentication..."));
        return;
    }
    if (stage == kTryObtainAuthToken) {
        m_flickrContext.setAuthToken(response.text("auth.token._text"));
        m_oldStyleUserName = response.text("auth.user.username");
        // With the stage cleared, twCancel() no longer treats the old-style sign-in as waiting.
        // The timer is not restarted, so the polling ends here.
        m_flickrRequest.setSessionInfo({});
        m_upgradeTokenButton->setEnabled(true);
        m_testLoginButton->setEnabled(true);
        return;
    }
    if (stage == kTestLogin) {
        m_flickrRequest.setSessionInfo({});
        m_testLoginButton->setEnabled(true);
        Dialogs::shared().runAlert({ "Test OK!", "API returns successfully", { "Dismiss" }, false });
        return;
    }
    if (stage == kUpgradeToken) {
        std::string token = response.text("auth.access_token.oauth_token");
        std::string secret = response.text("auth.access_token.oauth_token_secret");
        if (token.empty() || secret.empty()) {
            // With the stage still set to UpgradeToken, the failure path enables the Upgrade
            // button again for another try.
            flickrAPIRequestDidFailWithError(request, Error(kFlickrErrorDomain, FlickrFaultyResponseError, "Flickr's answer holds no access token."));
            return;
        }
        // The site retires the old token once it is upgraded.
        m_flickrContext.setAuthToken({});
        m_upgradeTokenButton->setEnabled(false);
        m_flickrRequest.setSessionInfo({});
        // Signs in with the user name that the old-style token answer gave.
        signedIn(token, secret, m_oldStyleUserName);
        return;
    }
    if (stage != kUpload)
        return;
    m_ibsignin->setEnabled(false);
    setFieldsEnabled(true);
    m_ibcancel->setEnabled(true);
    m_ibupload->setEnabled(true);
    int answer = Dialogs::shared().runAlert({ "Upload image",
        "Image uploaded successfully! Do you want to view the image in Flickr?", { "Yes", "No" }, false });
    // Index 0 is the first button, "Yes". The photo id is percent-encoded before it goes into the
    // edit page's query.
    if (answer == 0)
        Workspace::openURL(FlickrAPIContext::webSite() + "/photos/upload/edit/?ids=" + OAuthSigner::encode(response.text("photoid._text")));
    // Hides the sheet. The progress bar is hidden afterwards, so it is gone when the sheet is next
    // shown.
    twCancel();
    showProgress(false);
}

void MyFlickrWindowController::flickrAPIRequestDidFailWithError(FlickrAPIRequest& request, const Error& error)
{
    std::string stage = request.sessionInfo();
    // The old-style sign-in keeps asking until the user has authorised.
    if (stage == kTryObtainAuthToken) {
        m_tryObtainAuthTokenTimer->start();
        return;
    }
    if (stage == kOAuthAuth || stage == kFrobRequest) {
        m_pendingRequestToken.clear();
        setSignInButtonsEnabled(true);
        m_testLoginButton->setEnabled(false);
        m_upgradeTokenButton->setEnabled(false);
    } else if (stage == kTestLogin) {
        m_testLoginButton->setEnabled(true);
    } else if (stage == kUpgradeToken) {
        m_upgradeTokenButton->setEnabled(true);
    }
    m_progressLabel->setText(QStringLiteral("Error"));
    apiErrorPanel(stage, error);
    showProgress(false);
    // The sign-in button is shown again in every case, because OAuth hid it while its request ran.
    m_ibsignin->show();
    if (m_issigninsuccess) {
        // The fields come back too, so the user can try again.
        setFieldsEnabled(true);
        m_ibcancel->setEnabled(true);
        m_ibupload->setEnabled(true);
    }
}

}
