#pragma once
// TfrmSite: the Site Manager. A sorted list of the stored sites of the active store beside the
// fields of one site, with New, Save, Delete, Exit and Import (site_import.cpp). Also the Server
// menu's site commands of a connected pane: Add Site and Save Path.

#include <QDialog>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFtp;
class TPrompt;
class TSettingsFiles;

// The filter of the import's file-open dialog.
// "Custom list (*.txt)|*.txt|FileZilla site list (sitemanager.xml)|*.xml"
extern const char* const kImportFilter;

// The list of sites: a click, or a key that moves the selection, raises OnClick; Enter raises
// OnEnter.
class TSiteListBox : public QListWidget {
public:
    explicit TSiteListBox(QWidget* parent = nullptr);
    std::function<void()> OnClick;
    std::function<void()> OnEnter;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// What a Connect in the Site Manager started.
enum class TSiteConnectResult : quint8 {
    Refused,          // nothing started; the reason was shown
    Connected,        // the Site Manager closes
    OtherPaneWaiting, // the other pane has no session yet and is the active pane now
};

// The window's side of the Site Manager's Connect.
struct TSiteConnector {
    // Connects the active pane to the named stored site.
    std::function<TSiteConnectResult(const QString& site)> Connect;
    // The pane the next Connect serves, for the note beside the button ("the left pane").
    std::function<QString()> TargetPane;
};

class TfrmSite : public QDialog {
    Q_OBJECT
public:
    // Reads the active site list at once (and so sets the site count), then shows empty fields.
    TfrmSite(TSettingsFiles& files, TPrompt& prompt, QWidget* parent = nullptr);

    // Refills the list from the active store, sorted without regard to case; sets the site count.
    // The fields stay; the next Save adds a list entry.
    void LoadSiteList();
    // Save enabled exactly when name, address and port are not empty.
    void UpdateSaveButton();
    // A new site's defaults: anonymous login, port 21; Save and Delete disabled.
    void ClearSiteFields();
    // Fills the fields from the stored site; Save disabled, Delete enabled.
    void ShowSite(const QString& name);
    // Stores the fields in one save: a new site gets a list entry, a shown site whose name was
    // changed is renamed (its list entry and section). A name the list cannot hold, a port that
    // is not a number from 0 to 65535 or a refused write is reported through the prompt and
    // leaves the files as they were; false then.
    bool SaveSite();
    // Removes the list item at `index` and the section `name` (kept while another entry still
    // names it), rewrites the list as s1, s2, ... in the list's order and clears the fields.
    void DeleteSite(const QString& name, int index);
    // With unsaved changes, asks "Save Changes?"; Yes saves. False when the save was refused:
    // the command that asked then stops, so the edits are not lost.
    bool ConfirmSaveChanges();
    // Merges a text list of sites into the active store (site_import.cpp), reloads the list and
    // reports the counts; a file that cannot be read or a refused write is reported instead and
    // leaves the store as it was.
    void ImportSiteList(const QString& path);
    void ImportFileZillaList(const QString& path);

    bool EditingExistingSite() const { return FEditingExistingSite; }
    // Shows Connect (and makes a double-click or Enter on a site connect); without a connector
    // the Site Manager only edits the list.
    void SetConnector(const TSiteConnector& connector);
    // Connect: unsaved changes are offered for saving first; then the shown stored site is
    // connected in the active pane, and the dialog closes unless the other pane still waits.
    void btnSiteConnectClick();
    // The list shows only the sites whose names hold the text (any case); empty shows all.
    void FilterSites(const QString& text);
    // The names of the list, in its order.
    QStringList ListedNames() const;

    // --- handlers
    void SiteListBoxClick();
    void btnNewClick();
    void btnSaveClick();
    void btnDeleteClick();
    void btnCanelClick();
    void btnImportClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void txtSiteUserChange();
    void txtSitePassChange();
    void RenameListedSite(const QString& oldName, const QString& newName);
    void ShowConnectTarget();
    // Enter or Down in the filter: the first site shown is chosen and the list takes the keys.
    void ChooseFirstShownSite();

    TSettingsFiles& FFiles;
    TPrompt& FPrompt;
    bool FEditingExistingSite = false;
    QString FShownName; // the stored site the fields were filled from

    QLineEdit* txtSiteName = nullptr;
    QLineEdit* txtSiteIP = nullptr;
    QLineEdit* txtSitePort = nullptr;
    QLineEdit* txtSiteUser = nullptr;
    QLineEdit* txtSitePass = nullptr;
    QLineEdit* txtSiteRemoteDir = nullptr;
    QCheckBox* chkAnonymous = nullptr;
    // TLS: the mode (index = TFtpTlsMode), clear data for site-to-site copies that cannot be
    // protected, and the fingerprint of a certificate accepted for good (cleared to be asked
    // again).
    QComboBox* cboSiteTls = nullptr;
    QCheckBox* chkSiteTlsClearRelay = nullptr;
    // Index = TListingMode: the preference's default, passive, active (PORT).
    QComboBox* cboSiteListings = nullptr;
    // Index = TNameEncoding.
    QComboBox* cboSiteEncoding = nullptr;
    // Minutes the site's LIST dates are off UTC.
    QSpinBox* spnSiteUtcOffset = nullptr;
    QLineEdit* txtSiteTlsFingerprint = nullptr;
    // The site is a distributed server whose passive replies may name other hosts.
    QCheckBox* chkSitePasvOtherHosts = nullptr;
    QSpinBox* spnSiteMaxLogins = nullptr;
    QPushButton* btnImport = nullptr;
    TSiteListBox* SiteListBox = nullptr;
    QLineEdit* txtSiteFilter = nullptr;
    QPushButton* btnSiteConnect = nullptr;
    QLabel* lblConnectTarget = nullptr;
    TSiteConnector FConnector;
    QPushButton* btnNew = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnCanel = nullptr;
};

// Add Site for a connected pane: asks for the name (input box "Add Site", "Name of Site") and
// stores the pane's server and port, and its login unless it logged in as "anonymous", as a new
// list entry, in one save. Returns the name; empty when cancelled, or refused with the reason
// shown through the prompt (a name the list cannot hold, a refused write: files unchanged).
QString AddSiteFromPane(TSettingsFiles& files, TPrompt& prompt, QWidget* parent, const TFtp& ftp);
// Save Path: RemoteDir := path in the site's section. A refused write is shown; false then.
bool SaveSitePath(TSettingsFiles& files, TPrompt& prompt, QWidget* parent, const QString& siteName,
                  const QString& path);
