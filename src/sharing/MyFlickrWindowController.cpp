#include "sharing/MyFlickrWindowController.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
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

constexpr int kMargin = 20;
constexpr int kButtonHeight = 30;

void apiErrorPanel(const std::string& stage, const Error& error)
{
    Dialogs::shared().runAlert({ "API Error",
        "An error occurred in the stage \"" + stage + "\", error: " + error.message, { "Dismiss" }, true });
}

}

MyFlickrWindowController::MyFlickrWindowController()
    : m_flickrContext(kAPIKey, kSharedSecret)
    , m_flickrRequest(m_flickrContext)
{
    m_flickrRequest.setDelegate(this);
    m_flickrRequest.setRequestTimeoutInterval(kRequestTimeout);
    // The desktop hands our scheme's addresses to the last sheet made.
    IncomingURL::setHandler([this](const std::string& url) { handleIncomingURL(url); });
    buildWindow();
}

MyFlickrWindowController::~MyFlickrWindowController()
{
    IncomingURL::setHandler(nullptr);
    m_flickrRequest.setDelegate(nullptr);
    m_flickrRequest.cancel();
}

void MyFlickrWindowController::buildWindow()
{
    m_window = std::make_unique<QDialog>();
    m_window->setWindowTitle(QStringLiteral("Flickr"));
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->setObjectName(QStringLiteral("flickrSheet"));

    m_ibsignin = new QPushButton(QStringLiteral("Sign in"), m_window.get());
    m_ibsignin->setObjectName(QStringLiteral("flickrSignIn"));
    m_ibsignin->setGeometry(kMargin, 16, 110, kButtonHeight);
    QObject::connect(m_ibsignin, &QPushButton::clicked, m_window.get(), [this] { oauthAuthenticationAction(); });

    m_ibprogress = new QProgressBar(m_window.get());
    m_ibprogress->setRange(0, 0);
    m_ibprogress->setTextVisible(false);
    m_ibprogress->setGeometry(kMargin, 22, 110, 18);
    m_ibprogress->hide();

    m_ibtextsigninfo = new QLabel(m_window.get());
    m_ibtextsigninfo->setGeometry(140, 16, 339 - 140 - kMargin, kButtonHeight);
    m_ibtextsigninfo->hide();
    m_progressLabel = new QLabel(m_window.get());
    m_progressLabel->setGeometry(140, 16, 339 - 140 - kMargin, kButtonHeight);
    m_progressLabel->setWordWrap(true);

    m_boxview = new QGroupBox(m_window.get());
    m_boxview->setGeometry(12, 54, 339 - 24, 262);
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
    m_ibupload = new QPushButton(QStringLiteral("Upload"), m_window.get());
    m_ibupload->setObjectName(QStringLiteral("flickrUpload"));
    QObject::connect(m_ibupload, &QPushButton::clicked, m_window.get(), [this] { uploadPhoto(); });
    // Escape and the window's close button are Cancel too.
    QObject::connect(m_window.get(), &QDialog::rejected, m_window.get(), [this] { twCancel(); });

    m_window->setFixedSize(static_cast<int>(kSignedOutSize.width), static_cast<int>(kSignedOutSize.height));
    placeControls();
    m_boxview->hide();
    m_ibupload->setEnabled(false);
}

void MyFlickrWindowController::placeControls()
{
    // The buttons keep to the bottom edge as the sheet grows downwards.
    int y = m_window->height() - kButtonHeight - 12;
    m_ibupload->setGeometry(339 - kMargin - 90, y, 90, kButtonHeight);
    m_ibcancel->setGeometry(339 - kMargin - 90 - 8 - 90, y, 90, kButtonHeight);
}

void MyFlickrWindowController::setFieldsEnabled(bool enabled)
{
    m_fttv->setEnabled(enabled);
    m_fdtv->setEnabled(enabled);
    m_ibtags->setEnabled(enabled);
}

void MyFlickrWindowController::showProgress(bool shown)
{
    // Signing in, it stands in for the hidden Sign in button; uploading,
    // it sits beside the buttons, clear of "Signed in".
    if (m_issigninsuccess)
        m_ibprogress->setGeometry(kMargin, m_ibcancel->y() + 6, 110, 18);
    else
        m_ibprogress->setGeometry(kMargin, 22, 110, 18);
    m_ibprogress->setVisible(shown);
}

void MyFlickrWindowController::checkUpSignState()
{
    if (m_issigninsuccess) {
        m_boxview->show();
        m_ibupload->setEnabled(true);
        m_ibsignin->setEnabled(false);
    } else {
        m_boxview->hide();
        m_ibupload->setEnabled(false);
        // A sign-in abandoned in the browser must not leave the sheet
        // without its Sign in button; a late answer still completes it.
        if (!m_flickrRequest.isRunning()) {
            m_ibsignin->show();
            m_ibsignin->setEnabled(true);
            showProgress(false);
        }
    }
}

void MyFlickrWindowController::beginSheet(QWidget* parent)
{
    placeControls();
    montrelle::beginSheet(m_window.get(), parent);
}

void MyFlickrWindowController::twCancel()
{
    // Closing the sheet while an upload is on its way stops it: the user
    // has taken the picture back.
    if (m_flickrRequest.isRunning() && m_flickrRequest.sessionInfo() == kUpload) {
        m_flickrRequest.cancel();
        setFieldsEnabled(true);
        m_ibupload->setEnabled(true);
        showProgress(false);
        m_progressLabel->clear();
    }
    m_window->hide();
}

void MyFlickrWindowController::changeText()
{
    m_strtitle = m_fttv->text().toStdString();
    m_strdescription = m_fdtv->toPlainText().toStdString();
}

void MyFlickrWindowController::oauthAuthenticationAction()
{
    m_progressLabel->setText(QStringLiteral("Starting OAuth authentication..."));
    m_progressLabel->show();
    m_flickrRequest.setSessionInfo(kOAuthAuth);
    m_pendingRequestToken.clear();
    m_flickrRequest.fetchOAuthRequestTokenWithCallbackURL(kCallbackURLBaseString);
    // A failure reported at once has already put the button back.
    if (!m_flickrRequest.isRunning())
        return;
    m_ibsignin->hide();
    showProgress(true);
}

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
    m_pendingRequestToken.clear();
    m_flickrRequest.setSessionInfo(kOAuthAuth);
    m_flickrRequest.fetchOAuthAccessTokenWithRequestToken(requestToken, verifier);
}

void MyFlickrWindowController::flickrAPIRequestDidObtainOAuthAccessToken(FlickrAPIRequest&, const std::string& token, const std::string& secret,
    const std::string&, const std::string& userName, const std::string&)
{
    m_flickrContext.setOAuthToken(token);
    m_flickrContext.setOAuthTokenSecret(secret);
    m_progressLabel->setText(QStringLiteral("Authenticated"));
    m_progressLabel->hide();
    m_issigninsuccess = true;
    m_ibtextsigninfo->setText(QString::fromStdString("Signed is as " + userName));
    m_boxview->show();
    m_ibupload->setEnabled(true);
    // The sheet grows downwards once, its top edge in place.
    if (m_window->height() == static_cast<int>(kSignedOutSize.height)) {
        m_window->setFixedSize(static_cast<int>(kSignedInSize.width), static_cast<int>(kSignedInSize.height));
        placeControls();
    }
    m_ibsignin->show();
    m_ibsignin->setText(QStringLiteral("Signed in"));
    m_ibsignin->setEnabled(false);
    showProgress(false);
    m_ibtextsigninfo->show();
}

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
    if (request.sessionInfo() != kUpload)
        return;
    m_ibsignin->setEnabled(false);
    setFieldsEnabled(true);
    m_ibcancel->setEnabled(true);
    m_ibupload->setEnabled(true);
    int answer = Dialogs::shared().runAlert({ "Upload image",
        "Image uploaded successfully! Do you want to view the image in Flickr?", { "Yes", "No" }, false });
    if (answer == 0)
        Workspace::openURL(FlickrAPIContext::webSite() + "/photos/upload/edit/?ids=" + OAuthSigner::encode(response.text("photoid._text")));
    twCancel();
    showProgress(false);
}

void MyFlickrWindowController::flickrAPIRequestDidFailWithError(FlickrAPIRequest& request, const Error& error)
{
    std::string stage = request.sessionInfo();
    m_progressLabel->setText(QStringLiteral("Error"));
    if (stage == kOAuthAuth)
        m_pendingRequestToken.clear();
    apiErrorPanel(stage, error);
    showProgress(false);
    m_ibsignin->show();
    if (m_issigninsuccess) {
        // The fields come back too, so the user can try again.
        setFieldsEnabled(true);
        m_ibcancel->setEnabled(true);
        m_ibupload->setEnabled(true);
    }
}

}
