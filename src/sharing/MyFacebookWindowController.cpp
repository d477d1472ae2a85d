/*
 * Runs the Facebook upload sheet, which is built on first use. The sheet follows m_fb's sign
 * state, SignedOut, SigningIn or SignedIn, and the one sign-in button means Sign in, Cancel or Log
 * out in turn. tokenResult and requestResult are the client's answers: a token leads to a picture
 * request and a profile request. The profile request and the upload are HTTP requests with this
 * object as their delegate, told apart in requestFinished and requestFailed by comparing them with
 * m_profileRequest and m_uploadRequest. Upload progress goes through a progress delegate to the
 * bar.
 */
#include "sharing/MyFacebookWindowController.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "http/HttpFormDataRequest.h"
#include "http/HttpRequest.h"
#include "http/ProgressIndicatorDelegate.h"
#include "json/JsonConveniences.h"
#include "platform/core/Log.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Workspace.h"
#include "platform/net/CookieStore.h"
#include "platform/qt/ProgressBarIndicator.h"
#include "platform/qt/Sheet.h"
#include "platform/qt/WebPageView.h"
#include "sharing/OAuthSigner.h"

namespace montrelle {

namespace {

// Fixed layout of the dialog, in pixels.
constexpr int kWidth = 420;
constexpr int kHeight = 190;
constexpr int kMargin = 20;
constexpr int kButtonHeight = 30;
constexpr int kPictureSize = 50;

// An address that does not parse gives an empty optional, which callers pass straight to
// requestWithURL.
std::optional<Url> urlFrom(const std::string& text)
{
    auto parsed = Url::parse(text);
    if (parsed.isError())
        return std::nullopt;
    return *parsed;
}

QProgressBar* busyIndicator(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // A range of 0 to 0 makes Qt draw a busy bar with no progress value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}

// Empty when there is no answer, the key is missing or its value is not a string.
std::string stringMember(const std::optional<JsonValue>& answer, std::string_view key)
{
    if (!answer)
        return {};
    const JsonValue* value = answer->find(key);
    return value && value->string() ? *value->string() : std::string();
}

}

MyFacebookWindowController::MyFacebookWindowController(Build build)
    : m_fb(std::string(kApplicationID), this)
{
    if (build == Build::Now)
        buildWindow();
}

MyFacebookWindowController::~MyFacebookWindowController()
{
    // Both requests are stopped so neither calls back into a destroyed controller.
    for (auto* request : { m_profileRequest.get(), m_uploadRequest.get() }) {
        if (request)
            request->clearDelegatesAndCancel();
    }
}

void MyFacebookWindowController::ensureWindow()
{
    if (!m_window)
        buildWindow();
}

QDialog* MyFacebookWindowController::window()
{
    ensureWindow();
    return m_window.get();
}

void MyFacebookWindowController::buildWindow()
{
    // The widgets below are children of m_window and are deleted with it, so the raw pointers hold
    // only while m_window exists.
    m_window = std::make_unique<QDialog>();
    m_window->setWindowTitle(QStringLiteral("Facebook"));
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->setObjectName(QStringLiteral("facebookSheet"));
    m_window->setFixedSize(kWidth, kHeight);
    m_fb.setWindowOwner(m_window.get());

    m_ibsignin = new QPushButton(QStringLiteral("Sign in"), m_window.get());
    m_ibsignin->setObjectName(QStringLiteral("facebookSignIn"));
    m_ibsignin->setGeometry(kMargin, 16, 110, kButtonHeight);
    QObject::connect(m_ibsignin, &QPushButton::clicked, m_window.get(), [this] { getAccess(); });

    m_ibsigninprogress = busyIndicator(m_window.get());
    m_ibsigninprogress->setGeometry(140, 22, 110, 18);

    m_ibimageview = new QLabel(m_window.get());
    m_ibimageview->setObjectName(QStringLiteral("facebookPicture"));
    m_ibimageview->setGeometry(kWidth - kMargin - kPictureSize, 12, kPictureSize, kPictureSize);
    m_ibimageview->setScaledContents(true);

    m_ibsigninfo = new QLabel(m_window.get());
    m_ibsigninfo->setObjectName(QStringLiteral("facebookSignInLine"));
    // The line fills the space between the button column and the picture: 420 − 140 − 20 − 50 − 8
    // = 202 pixels.
    m_ibsigninfo->setGeometry(140, 16, kWidth - 140 - kMargin - kPictureSize - 8, kButtonHeight);

    m_myProgressIndicator = new QProgressBar(m_window.get());
    m_myProgressIndicator->setObjectName(QStringLiteral("facebookUploadBar"));
    m_myProgressIndicator->setTextVisible(false);
    m_myProgressIndicator->setGeometry(kMargin, 84, kWidth - 2 * kMargin, 18);
    m_progressIndicator = std::make_unique<ProgressBarIndicator>(m_myProgressIndicator);
    m_progressDelegate = std::make_unique<ProgressIndicatorDelegate>(*m_progressIndicator);

    m_ibuploadinfo = new QLabel(m_window.get());
    m_ibuploadinfo->setObjectName(QStringLiteral("facebookUploadLine"));
    m_ibuploadinfo->setGeometry(kMargin, 108, kWidth - 2 * kMargin, 22);

    // The bottom row sits 12 pixels above the edge: 190 − 30 − 12 = 148.
    int y = kHeight - kButtonHeight - 12;
    m_ibuploadprogress = busyIndicator(m_window.get());
    m_ibuploadprogress->setGeometry(kMargin, y + 6, 110, 18);
    m_ibcancel = new QPushButton(QStringLiteral("Cancel"), m_window.get());
    m_ibcancel->setObjectName(QStringLiteral("facebookCancel"));
    m_ibcancel->setGeometry(kWidth - kMargin - 90 - 8 - 110, y, 110, kButtonHeight);
    QObject::connect(m_ibcancel, &QPushButton::clicked, m_window.get(), [this] { twCancel(); });
    m_ibupload = new QPushButton(QStringLiteral("Upload"), m_window.get());
    m_ibupload->setObjectName(QStringLiteral("facebookUpload"));
    m_ibupload->setGeometry(kWidth - kMargin - 110, y, 110, kButtonHeight);
    QObject::connect(m_ibupload, &QPushButton::clicked, m_window.get(), [this] { sendFacebookRequest(); });
    // Escape and the window's close button are Cancel too.
    QObject::connect(m_window.get(), &QDialog::rejected, m_window.get(), [this] { twCancel(); });

    // The sheet opens as signed out: only the sign-in button is live, and Upload stays off until a
    // token arrives.
    m_ibsigninprogress->hide();
    m_ibsigninfo->hide();
    m_ibuploadinfo->hide();
    m_myProgressIndicator->hide();
    m_ibuploadprogress->hide();
    m_ibupload->setEnabled(false);
}

void MyFacebookWindowController::checkUpSignState()
{
    ensureWindow();
    // Unless signed in, Upload is turned off and the bar is set back to 0.
    if (m_fb.getSignState() != FacebookClient::SignedIn) {
        m_ibupload->setEnabled(false);
        m_progressIndicator->setDoubleValue(0);
    }
    m_ibuploadinfo->hide();
    m_ibuploadinfo->clear();
    // The bar of an upload that ended has nothing more to say.
    if (!m_uploadRequest)
        m_myProgressIndicator->hide();
}

void MyFacebookWindowController::beginSheet(QWidget* parent)
{
    ensureWindow();
    montrelle::beginSheet(m_window.get(), parent);
}

void MyFacebookWindowController::twCancel()
{
    if (m_window)
        m_window->hide();
}

void MyFacebookWindowController::showSignedOut()
{
    m_ibsignin->setText(QStringLiteral("Sign in"));
    m_ibsigninprogress->hide();
    m_ibupload->setEnabled(false);
}

void MyFacebookWindowController::getAccess()
{
    // The same button signs in, cancels a sign-in under way, or logs out, depending on the state.
    switch (m_fb.getSignState()) {
    case FacebookClient::SignedOut:
        m_fb.invalidateCachedToken();
        m_fb.setSignState(FacebookClient::SigningIn);
        m_fb.getAccessTokenForPermissions({ "read_stream", "publish_stream", "email" }, true);
        m_ibsigninfo->hide();
        m_ibsigninprogress->show();
        m_ibupload->setEnabled(false);
        m_fb.showWindow();
        m_ibsignin->setText(QStringLiteral("Cancel"));
        break;
    case FacebookClient::SigningIn:
        // A cancel resets only the button, the busy bar and the state.
        m_ibsignin->setText(QStringLiteral("Sign in"));
        m_ibsigninprogress->hide();
        m_fb.setSignState(FacebookClient::SignedOut);
        break;
    default:
        // Only SignedIn is left here, which means log out.
        showSignedOut();
        m_ibsigninfo->clear();
        m_ibimageview->clear();
        m_fb.invalidateCachedToken();
        m_fb.setSignState(FacebookClient::SignedOut);
        // Every cookie goes, of our own requests and of the sign-in pages,
        // so that the next sign-in asks for the account again.
        HttpRequest::setSessionCookies({});
        for (const auto& cookie : CookieStore::shared().cookies())
            CookieStore::shared().deleteCookie(cookie);
        if (auto* engine = WebPageEngine::shared())
            engine->deleteAllCookies();
        break;
    }
    m_ibuploadinfo->hide();
}

void MyFacebookWindowController::tokenResult(const FacebookTokenResult& result)
{
    if (!result.valid) {
        // Reaching the login-success page without a token is a refusal: the
        // sheet goes back to signed out and says why.
        m_fb.setSignState(FacebookClient::SignedOut);
        showSignedOut();
        // The reason is percent-decoded, then each "+" becomes a space, so "user+denied" reads
        // "user denied".
        std::string reason = result.error ? Url::percentDecode(*result.error) : std::string();
        for (char& c : reason) {
            if (c == '+')
                c = ' ';
        }
        m_ibsigninfo->setText(QString::fromStdString("Sign in failed" + (reason.empty() ? std::string() : ": " + reason)));
        m_ibsigninfo->show();
        return;
    }
    m_fb.setSignState(FacebookClient::SignedIn);
    m_issigninsuccess = true;
    m_ibsigninfo->show();
    m_ibsigninprogress->hide();
    m_ibupload->setEnabled(true);
    m_ibsignin->setText(QStringLiteral("Log out"));
    // The picture comes back through requestResult, and the profile through
    // getFacebookProfileFinished.
    m_fb.sendRequest("me/picture");
    getFacebookProfile();
}

void MyFacebookWindowController::requestResult(const FacebookRequestResult& result)
{
    // Only the picture request with raw bytes is used; every other result is ignored.
    if (result.request != "me/picture" || !result.raw)
        return;
    QImage picture;
    // Bytes that are not an image leave the previous picture in place.
    if (picture.loadFromData(reinterpret_cast<const uchar*>(result.raw->data()), static_cast<int>(result.raw->size())))
        m_ibimageview->setPixmap(QPixmap::fromImage(picture));
}

void MyFacebookWindowController::getFacebookProfile()
{
    std::string token = m_fb.accessToken().value_or("");
    // A profile request still running is cancelled, so only the newest one reports.
    if (m_profileRequest)
        m_profileRequest->clearDelegatesAndCancel();
    m_profileRequest = HttpRequest::requestWithURL(urlFrom(FacebookClient::graphEndpoint() + "/me?access_token=" + OAuthSigner::encode(token)));
    m_profileRequest->setDelegate(this);
    // The finish callback goes to getFacebookProfileFinished instead of requestFinished; the cast
    // holds because the delegate set above is this object.
    m_profileRequest->setDidFinishSelector([](HttpRequestDelegate& delegate, HttpRequest& request) {
        static_cast<MyFacebookWindowController&>(delegate).getFacebookProfileFinished(request);
    });
    m_profileRequest->startAsynchronous();
}

void MyFacebookWindowController::getFacebookProfileFinished(HttpRequest& request)
{
    // Unreadable JSON leaves every member empty, so the line then reads "(unknown)".
    auto answer = JSONValue(request.responseString().value_or(""));
    setFacebookUserName(stringMember(answer, "username"));
    std::string email = stringMember(answer, "email");
    // Without an e-mail address the account's name says who it is.
    if (email.empty())
        email = stringMember(answer, "name");
    m_ibsigninfo->setText(QString::fromStdString("Signed is as " + (email.empty() ? std::string("(unknown)") : email)));
    // The pointer is reset only when this is still the current request; an older one leaves the
    // newer in place.
    if (m_profileRequest.get() == &request)
        m_profileRequest.reset();
}

void MyFacebookWindowController::sendFacebookRequest()
{
    m_ibuploadinfo->hide();
    m_ibuploadinfo->clear();
    m_ibupload->setText(QStringLiteral("Uploading..."));
    // One upload at a time: a second press would send the picture twice.
    m_ibupload->setEnabled(false);
    m_ibuploadprogress->show();
    m_progressIndicator->setDoubleValue(0);
    m_myProgressIndicator->show();

    std::string token = m_fb.accessToken().value_or("");
    // The access token goes in the query, empty when the client has none.
    auto upload = HttpFormDataRequest::requestWithURL(urlFrom(FacebookClient::graphEndpoint() + "/me/photos?access_token=" + OAuthSigner::encode(token)));
    upload->setDelegate(this);
    upload->setOutSideDelegate(this);
    upload->setUploadProgressDelegate(m_progressDelegate.get());
    // A missing picture fails the request at once, before it starts.
    m_uploadRequest = upload;
    upload->setFile(m_strimagepath, "file");
    if (m_uploadRequest == upload)
        upload->startAsynchronous();
}

void MyFacebookWindowController::uploadEnded()
{
    m_ibupload->setText(QStringLiteral("Upload"));
    m_ibuploadprogress->hide();
    // Upload is turned back on only while still signed in.
    m_ibupload->setEnabled(m_fb.getSignState() == FacebookClient::SignedIn);
    m_uploadRequest.reset();
}

void MyFacebookWindowController::requestFinished(HttpRequest& request)
{
    if (&request != m_uploadRequest.get())
        return;
    // The Graph endpoint answers a refused upload with an error status and
    // a JSON reason: that is no success.
    int status = request.responseStatusCode();
    // A status outside 200–299 goes the failure path, with the body logged.
    if (status < 200 || status >= 300) {
        logWarning("The photo upload was refused with status " + std::to_string(status) + ": " + request.responseString().value_or(""));
        requestFailed(request);
        return;
    }
    uploadEnded();
    int answer = Dialogs::shared().runAlert({ "Upload image",
        "Image uploaded successfully! Do you want to view the image in Facebook?", { "Yes", "No" }, false });
    // 0 is the first button, "Yes".
    if (answer == 0)
        Workspace::openURL(FacebookClient::webSite());
    // The sheet closes once the alert is answered, whatever the answer.
    twCancel();
}

void MyFacebookWindowController::requestFailed(HttpRequest& request)
{
    if (&request == m_profileRequest.get()) {
        // No profile: the line still says someone is signed in.
        m_ibsigninfo->setText(QStringLiteral("Signed is as (unknown)"));
        m_profileRequest.reset();
        return;
    }
    // Any request other than the current upload is ignored.
    if (&request != m_uploadRequest.get())
        return;
    if (auto error = request.error())
        logWarning("The photo upload failed: " + error->message);
    uploadEnded();
    m_ibuploadinfo->setText(QStringLiteral("Upload failed"));
    m_ibuploadinfo->show();
}

}
