#pragma once

#include <memory>
#include <string>

#include "http/HttpRequestDelegate.h"
#include "sharing/FacebookClient.h"

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace montrelle {

class HttpRequest;
class ProgressBarIndicator;
class ProgressIndicatorDelegate;

// The Facebook sheet: signs the user in and out through the sign-in window,
// shows who is signed in (e-mail and profile picture), and uploads the
// exported picture to the user's photos with a progress bar and a closing
// question.
class MyFacebookWindowController : private FacebookClientDelegate, private HttpRequestDelegate {
public:
    // The application's registration with the site.
    static constexpr const char* kApplicationID = "184729305617342";

    // The sheet's window is made with the controller, or, for a start that
    // has better things to do before its first paint, when first needed:
    // by ensureWindow(), window(), beginSheet() or checkUpSignState(). Its
    // actions come from its buttons, and so find it made.
    enum class Build { Now, WhenNeeded };

    explicit MyFacebookWindowController(Build = Build::Now);
    ~MyFacebookWindowController() override;
    MyFacebookWindowController(const MyFacebookWindowController&) = delete;
    MyFacebookWindowController& operator=(const MyFacebookWindowController&) = delete;

    void ensureWindow();
    QDialog* window();
    FacebookClient& client() { return m_fb; }

    void setImagePath(const std::string& path) { m_strimagepath = path; }
    const std::string& imagePath() const { return m_strimagepath; }
    void checkUpSignState();
    // Shows the sheet in front of the parent (the document's window).
    void beginSheet(QWidget* parent);
    void twCancel();

    // The sign-in button: Sign in, Cancel or Log out by the sign-in state.
    void getAccess();
    // The Upload button.
    void sendFacebookRequest();
    void getFacebookProfile();

    bool issigninsuccess() const { return m_issigninsuccess; }
    const std::string& facebookUserName() const { return m_strfacebookusername; }
    void setFacebookUserName(std::string name) { m_strfacebookusername = std::move(name); }

    // The sheet's controls, as the tests and the end-to-end runs reach them.
    QPushButton* signInButton() const { return m_ibsignin; }
    QPushButton* uploadButton() const { return m_ibupload; }
    QPushButton* cancelButton() const { return m_ibcancel; }
    QLabel* signInLine() const { return m_ibsigninfo; }
    QLabel* uploadLine() const { return m_ibuploadinfo; }
    QLabel* imageView() const { return m_ibimageview; }
    QProgressBar* progressBar() const { return m_myProgressIndicator; }
    QProgressBar* uploadIndicator() const { return m_ibuploadprogress; }
    QProgressBar* signInIndicator() const { return m_ibsigninprogress; }

private:
    void buildWindow();
    void showSignedOut();
    void uploadEnded();

    void tokenResult(const FacebookTokenResult& result) override;
    void requestResult(const FacebookRequestResult& result) override;
    bool needsAuthentication(const std::string&, const std::string&) override { return false; }

    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void getFacebookProfileFinished(HttpRequest& request);

    FacebookClient m_fb;
    std::string m_strimagepath;
    bool m_issigninsuccess = false;
    std::string m_strfacebookusername;
    std::shared_ptr<HttpRequest> m_profileRequest;
    std::shared_ptr<HttpRequest> m_uploadRequest;

    std::unique_ptr<QDialog> m_window;
    QProgressBar* m_myProgressIndicator = nullptr;
    QLabel* m_ibsigninfo = nullptr;
    QLabel* m_ibuploadinfo = nullptr;
    QLabel* m_ibimageview = nullptr;
    QPushButton* m_ibsignin = nullptr;
    QPushButton* m_ibupload = nullptr;
    QPushButton* m_ibcancel = nullptr;
    QProgressBar* m_ibuploadprogress = nullptr;
    QProgressBar* m_ibsigninprogress = nullptr;
    std::unique_ptr<ProgressBarIndicator> m_progressIndicator;
    std::unique_ptr<ProgressIndicatorDelegate> m_progressDelegate;
};

}
