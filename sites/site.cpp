/*
 * Builds and drives the dialog in which stored FTP sites are listed, edited, renamed, deleted,
 * imported and connected, and adds two commands that store a pane's login or path without it. A
 * chosen list entry is read through TSettingsFiles into the fields, field edits enable Save, and
 * SaveSite turns the fields back into a Site and writes it in one batch. The enabled state of
 * btnSave doubles as the mark of unsaved changes, so code that fills the fields must disable it
 * afterwards. FShownName and FEditingExistingSite together decide whether a save appends, renames
 * or overwrites. Selecting, New, Exit and Connect first pass ConfirmSaveChanges, and a refused
 * save stops them.
 */
#include "sites/site.h"

#include "engine/ftp.h"
#include "sites/certificate.h"
#include "sites/connect.h"
#include "sites/hostport.h"
#include "sites/prompt.h"
#include "sites/settings.h"
#include "sites/site_import.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

// Caption and pattern alternate, separated by "|". The pattern the user picks has no say in how
// the file is read: btnImportClick asks IsXmlFile about the chosen path.
const char* const kImportFilter =
    "Custom list (*.txt)|*.txt|FileZilla site list (sitemanager.xml)|*.xml";

namespace {
// Compared exactly, letter case included: a login named "Anonymous" counts as an ordinary user and
// is stored with its password.
const QString kAnonymousUser = QStringLiteral("anonymous");
} // namespace

// The callbacks are tested when the event arrives, not when the box is built, so the owner can set
// them later, and an unset one is skipped.
TSiteListBox::TSiteListBox(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemClicked, this, [this] {
        if (OnClick)
            OnClick();
    });
}

// Enter is taken over only while OnEnter is set; before SetConnector it goes on to QListWidget.
// Moving through the list by keyboard sends no itemClicked, so a changed row is reported through
// OnClick here, and the arrow keys show a site as a mouse click does.
void TSiteListBox::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnEnter) {
        OnEnter();
        event->accept();
        return;
    }
    // The row is compared before and after the base class has handled the key, so one that moves
    // nothing, such as Up on the first row, does not load the site again.
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && OnClick)
        OnClick();
}

// BuildForm has to come first, as the other calls use its widgets. The dialog then starts as after
// New: default fields, nothing shown from the list, and Save disabled because name and address are
// empty.
TfrmSite::TfrmSite(TSettingsFiles& files, TPrompt& prompt, QWidget* parent)
    : QDialog(parent), FFiles(files), FPrompt(prompt) {
    BuildForm();
    LoadSiteList();
    ClearSiteFields();
    UpdateSaveButton();
    FEditingExistingSite = false;
}

void TfrmSite::BuildForm() {
    setObjectName(QStringLiteral("frmSite"));
    setWindowTitle(QStringLiteral("Site Manager"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    const auto edit = [this](const char* name) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QLatin1String(name));
        return field;
    };
    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Qt makes push buttons in a dialog auto-default; without this, Enter in a text field
        // would click one of them.
        b->setAutoDefault(false);
        return b;
    };
    txtSiteName = edit("txtSiteName");
    txtSiteIP = edit("txtSiteIP");
    txtSitePort = edit("txtSitePort");
    txtSitePort->setMaximumWidth(60);
    txtSiteUser = edit("txtSiteUser");
    txtSitePass = edit("txtSitePass");
    txtSitePass->setEchoMode(QLineEdit::Password);
    txtSiteRemoteDir = edit("txtSiteRemoteDir");
    chkAnonymous = new QCheckBox(QStringLiteral("Anonymous Logon"), this);
    chkAnonymous->setObjectName(QStringLiteral("chkAnonymous"));
    cboSiteTls = new QComboBox(this);
    cboSiteTls->setObjectName(QStringLiteral("cboSiteTls"));
    // The index of an entry is cast to TFtpTlsMode and back, so the captions must stay in the
    // order of that enum's values, with tmNone at its own index.
    cboSiteTls->addItems(TlsModeCaptions());
    chkSiteTlsClearRelay =
        new QCheckBox(QStringLiteral("Site-to-site copies may fall back to clear data"), this);
    chkSiteTlsClearRelay->setObjectName(QStringLiteral("chkSiteTlsClearRelay"));
    txtSiteTlsFingerprint = edit("txtSiteTlsFingerprint");
    txtSiteTlsFingerprint->setPlaceholderText(QStringLiteral("none accepted"));
    cboSiteListings = new QComboBox(this);
    cboSiteListings->setObjectName(QStringLiteral("cboSiteListings"));
    // Same order as TListingMode: Default, Passive, Active. SaveSite casts the index straight to
    // the enum, so a reordered or inserted caption would store the wrong mode.
    cboSiteListings->addItems({QStringLiteral("As in Preferences"), QStringLiteral("Passive"),
                               QStringLiteral("Active listings (PORT)")});
    cboSiteEncoding = new QComboBox(this);
    cboSiteEncoding->setObjectName(QStringLiteral("cboSiteEncoding"));
    // Indexed by TNameEncoding, so the captions have to follow that enum's order.
    cboSiteEncoding->addItems(NameEncodingCaptions());
    spnSiteUtcOffset = new QSpinBox(this);
    spnSiteUtcOffset->setObjectName(QStringLiteral("spnSiteUtcOffset"));
    // One day either way, in minutes: 5 hours 30 minutes ahead of UTC is 330, eleven steps of 30.
    // QSpinBox clamps what setValue gives it, so a stored offset outside the range shows as the
    // nearest limit, and the next save stores that limit.
    spnSiteUtcOffset->setRange(-24 * 60, 24 * 60);
    spnSiteUtcOffset->setSingleStep(30);
    spnSiteUtcOffset->setSuffix(QStringLiteral(" min"));
    chkSitePasvOtherHosts = new QCheckBox(
        QStringLiteral("Passive replies may name other hosts (a distributed server)"), this);
    chkSitePasvOtherHosts->setObjectName(QStringLiteral("chkSitePasvOtherHosts"));
    spnSiteMaxLogins = new QSpinBox(this);
    spnSiteMaxLogins->setObjectName(QStringLiteral("spnSiteMaxLogins"));
    spnSiteMaxLogins->setRange(1, kMaxMaxLogins);
    spnSiteMaxLogins->setToolTip(
        QStringLiteral("Logins the server takes at once, the pane's own counted; 1 copies over "
                       "the panes' own sessions"));
    btnImport = button("btnImport", QStringLiteral("&Import"));
    SiteListBox = new TSiteListBox(this);
    SiteListBox->setObjectName(QStringLiteral("SiteListBox"));
    SiteListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    btnNew = button("btnNew", QStringLiteral("&New"));
    btnSave = button("btnSave", QStringLiteral("&Save"));
    btnDelete = button("btnDelete", QStringLiteral("&Delete"));
    btnCanel = button("btnCanel", QStringLiteral("Exit"));
    txtSiteFilter = edit("txtSiteFilter");
    txtSiteFilter->setPlaceholderText(QStringLiteral("Type to filter the list"));
    txtSiteFilter->setClearButtonEnabled(true);
    // Enter and Down choose the first site shown; the filter never completes its own text.
    txtSiteFilter->installEventFilter(this);
    btnSiteConnect = button("btnSiteConnect", QStringLiteral("&Connect"));
    // Button and target label stay hidden until SetConnector supplies something to connect with.
    btnSiteConnect->setVisible(false);
    lblConnectTarget = new QLabel(this);
    lblConnectTarget->setObjectName(QStringLiteral("lblConnectTarget"));
    lblConnectTarget->setVisible(false);

    auto* info = new QGroupBox(QStringLiteral("Server Information"), this);
    auto* grid = new QGridLayout(info);
    const auto label = [&](const QString& caption, QWidget* field, int row, int column) {
        auto* l = new QLabel(caption, info);
        l->setBuddy(field);
        grid->addWidget(l, row, column);
    };
    label(QStringLiteral("Site Name"), txtSiteName, 0, 0);
    grid->addWidget(txtSiteName, 0, 1, 1, 3);
    label(QStringLiteral("IP Address"), txtSiteIP, 1, 0);
    grid->addWidget(txtSiteIP, 1, 1);
    label(QStringLiteral("Port"), txtSitePort, 1, 2);
    grid->addWidget(txtSitePort, 1, 3);
    label(QStringLiteral("User Name"), txtSiteUser, 2, 0);
    grid->addWidget(txtSiteUser, 2, 1, 1, 3);
    label(QStringLiteral("Password"), txtSitePass, 3, 0);
    grid->addWidget(txtSitePass, 3, 1, 1, 3);
    label(QStringLiteral("Remote Path"), txtSiteRemoteDir, 4, 0);
    grid->addWidget(txtSiteRemoteDir, 4, 1, 1, 3);
    grid->addWidget(chkAnonymous, 5, 1);
    grid->addWidget(btnImport, 5, 3);
    label(QStringLiteral("TLS"), cboSiteTls, 6, 0);
    grid->addWidget(cboSiteTls, 6, 1, 1, 3);
    grid->addWidget(chkSiteTlsClearRelay, 7, 1, 1, 3);
    label(QStringLiteral("Certificate"), txtSiteTlsFingerprint, 8, 0);
    grid->addWidget(txtSiteTlsFingerprint, 8, 1, 1, 3);
    grid->addWidget(chkSitePasvOtherHosts, 9, 1, 1, 3);
    label(QStringLiteral("Listings"), cboSiteListings, 10, 0);
    grid->addWidget(cboSiteListings, 10, 1, 1, 3);
    label(QStringLiteral("Names"), cboSiteEncoding, 11, 0);
    grid->addWidget(cboSiteEncoding, 11, 1, 1, 3);
    label(QStringLiteral("Clock off UTC"), spnSiteUtcOffset, 12, 0);
    grid->addWidget(spnSiteUtcOffset, 12, 1);
    label(QStringLiteral("Maximum logins"), spnSiteMaxLogins, 13, 0);
    grid->addWidget(spnSiteMaxLogins, 13, 1);

    auto* list = new QGroupBox(QStringLiteral("Site List"), this);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->addWidget(txtSiteFilter);
    listLayout->addWidget(SiteListBox);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSiteConnect);
    buttons->addWidget(lblConnectTarget);
    buttons->addStretch();
    for (QPushButton* b : {btnNew, btnSave, btnDelete, btnCanel})
        buttons->addWidget(b);
    auto* columns = new QHBoxLayout;
    columns->addWidget(list);
    columns->addWidget(info, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);
    // Ties the dialog's size to its layout's size hint: the user cannot resize it, and it grows by
    // itself when SetConnector shows the hidden widgets.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order follows this array, not the order of creation, which has the list and btnImport
    // elsewhere. A new input widget needs a place here as well as in the grid.
    QWidget* order[] = {txtSiteFilter,
                        txtSiteName,
                        txtSiteIP,
                        txtSitePort,
                        txtSiteUser,
                        txtSitePass,
                        txtSiteRemoteDir,
                        chkAnonymous,
                        btnImport,
                        cboSiteTls,
                        chkSiteTlsClearRelay,
                        txtSiteTlsFingerprint,
                        chkSitePasvOtherHosts,
                        cboSiteListings,
                        cboSiteEncoding,
                        spnSiteUtcOffset,
                        spnSiteMaxLogins,
                        SiteListBox,
                        btnSiteConnect,
                        btnNew,
                        btnSave,
                        btnDelete,
                        btnCanel};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // Typing reaches the list's filter first.
    txtSiteFilter->setFocus();

    // These signals also fire when code sets a field, not only when the user types. That is why
    // ShowSite, ClearSiteFields and SaveSite disable Save after their last setter. User and
    // password have handlers of their own, which also untick the anonymous box.
    for (QLineEdit* field : {txtSiteName, txtSiteIP, txtSitePort, txtSiteRemoteDir})
        connect(field, &QLineEdit::textChanged, this, [this] { UpdateSaveButton(); });
    connect(txtSiteTlsFingerprint, &QLineEdit::textChanged, this, [this] { UpdateSaveButton(); });
    connect(cboSiteTls, &QComboBox::currentIndexChanged, this, [this] { UpdateSaveButton(); });
    connect(chkSiteTlsClearRelay, &QCheckBox::toggled, this, [this] { UpdateSaveButton(); });
    for (QComboBox* box : {cboSiteListings, cboSiteEncoding})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { UpdateSaveButton(); });
    for (QSpinBox* spin : {spnSiteUtcOffset, spnSiteMaxLogins})
        connect(spin, &QSpinBox::valueChanged, this, [this] { UpdateSaveButton(); });
    connect(chkSitePasvOtherHosts, &QCheckBox::toggled, this, [this] { UpdateSaveButton(); });
    connect(txtSiteUser, &QLineEdit::textChanged, this, [this] { txtSiteUserChange(); });
    connect(txtSitePass, &QLineEdit::textChanged, this, [this] { txtSitePassChange(); });
    SiteListBox->OnClick = [this] { SiteListBoxClick(); };
    connect(txtSiteFilter, &QLineEdit::textChanged, this, &TfrmSite::FilterSites);
    connect(btnSiteConnect, &QPushButton::clicked, this, [this] { btnSiteConnectClick(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnCanel, &QPushButton::clicked, this, [this] { btnCanelClick(); });
    connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
}

// Entries hidden by the filter are included, so a name is found here whether or not it is visible
// at the moment.
QStringList TfrmSite::ListedNames() const {
    QStringList names;
    names.reserve(SiteListBox->count());
    for (int i = 0; i < SiteListBox->count(); ++i)
        names.append(SiteListBox->item(i)->text());
    return names;
}

// Rebuilds the box from the file and leaves nothing selected. It also resets FEditingExistingSite,
// so a caller that goes on editing a stored site must set the flag again afterwards.
void TfrmSite::LoadSiteList() {
    FEditingExistingSite = false;
    QStringList names = FFiles.ReadSiteList(); // sets the site count
    // Names that differ only in letter case compare equal, and the stable sort keeps them in file
    // order: "beta", "Alpha", "alpha" becomes "Alpha", "alpha", "beta". Only the display is sorted
    // here; the file keeps its order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QSignalBlocker block(SiteListBox);
    SiteListBox->clear();
    SiteListBox->addItems(names);
    // New items start out visible, so the filter text still in the field has to be applied again.
    if (txtSiteFilter)
        FilterSites(txtSiteFilter->text());
}

// Matches anywhere in the name: "ftp" keeps "My FTP box". An empty text is contained in every name
// and shows the whole list. Items are hidden rather than removed, so row numbers stay valid while
// filtering.
void TfrmSite::FilterSites(const QString& text) {
    for (int i = 0; i < SiteListBox->count(); ++i) {
        QListWidgetItem* item = SiteListBox->item(i);
        item->setHidden(!item->text().contains(text, Qt::CaseInsensitive));
    }
}

// setCurrentRow sends no itemClicked, so the click handler is called by hand to load the site.
// With no entry left visible, focus and fields stay as they are.
void TfrmSite::ChooseFirstShownSite() {
    for (int i = 0; i < SiteListBox->count(); ++i) {
        if (SiteListBox->item(i)->isHidden())
            continue;
        SiteListBox->setCurrentRow(i);
        SiteListBox->setFocus();
        SiteListBoxClick();
        return;
    }
}

bool TfrmSite::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtSiteFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            ChooseFirstShownSite();
            // True ends the handling of the key here: the field does not see it, and the dialog
            // does not get Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// To be called once per dialog: a second call would add another double-click connection, and one
// double click would then connect twice.
void TfrmSite::SetConnector(const TSiteConnector& connector) {
    FConnector = connector;
    btnSiteConnect->setVisible(true);
    lblConnectTarget->setVisible(true);
    SiteListBox->OnEnter = [this] { btnSiteConnectClick(); };
    connect(SiteListBox, &QListWidget::itemDoubleClicked, this, [this] { btnSiteConnectClick(); });
    ShowConnectTarget();
}

// The pane is asked for again on each call, because after OtherPaneWaiting the next site goes to a
// different one.
void TfrmSite::ShowConnectTarget() {
    if (FConnector.TargetPane)
        lblConnectTarget->setText(QStringLiteral("in the ") + FConnector.TargetPane());
}

void TfrmSite::btnSiteConnectClick() {
    if (!FConnector.Connect)
        return;
    if (!ConfirmSaveChanges())
        return;
    // A site saved just now is the one to connect, whether or not the list still selects it.
    const QString name = FShownName;
    // FShownName is empty while a new site is being typed and after a deletion. The list is
    // checked as well, since a name the box no longer holds cannot be connected.
    if (name.isEmpty() || !ListedNames().contains(name)) {
        FPrompt.ShowMessage(this, QStringLiteral("Choose a site from the list first"));
        return;
    }
    switch (FConnector.Connect(name)) {
    case TSiteConnectResult::Refused:
        return;
    case TSiteConnectResult::Connected:
        accept();
        return;
    // The dialog stays open for the second pane: the label names the new target, and the emptied
    // filter has the focus, ready for the next choice.
    case TSiteConnectResult::OtherPaneWaiting:
        ShowConnectTarget();
        txtSiteFilter->clear();
        txtSiteFilter->setFocus();
        return;
    }
}

// Runs after a change, so it checks only that the required fields have text; whether the port is a
// number and the name is allowed is left to SaveSite.
void TfrmSite::UpdateSaveButton() {
    btnSave->setEnabled(!txtSiteName->text().isEmpty() && !txtSiteIP->text().isEmpty() &&
                        !txtSitePort->text().isEmpty());
}

void TfrmSite::ClearSiteFields() {
    txtSiteName->clear();
    txtSiteIP->clear();
    txtSiteRemoteDir->clear();
    cboSiteTls->setCurrentIndex(tmNone);
    chkSiteTlsClearRelay->setChecked(false);
    txtSiteTlsFingerprint->clear();
    cboSiteListings->setCurrentIndex(int(TListingMode::Default));
    cboSiteEncoding->setCurrentIndex(int(TNameEncoding::Auto));
    spnSiteUtcOffset->setValue(0);
    chkSitePasvOtherHosts->setChecked(false);
    spnSiteMaxLogins->setValue(kDefaultMaxLogins);
    txtSitePort->setText(QStringLiteral("21"));
    // These two texts are the ones the user and password handlers ignore, so setting them does not
    // untick the anonymous box.
    txtSiteUser->setText(kAnonymousUser);
    txtSitePass->setText(DefaultAnonymousPassword());
    chkAnonymous->setChecked(true);
    btnDelete->setEnabled(false);
    btnSave->setEnabled(false);
    // An empty FShownName is enough to make the next SaveSite append, whatever
    // FEditingExistingSite says.
    FShownName.clear();
}

// The name shown is the one from the list, which SaveSite later compares with the field to detect
// a rename. The port is shown as the number read, so a missing one appears as 21.
void TfrmSite::ShowSite(const QString& name) {
    FEditingExistingSite = true;
    chkAnonymous->setChecked(false);
    const Site site = FFiles.ReadSite(name);
    txtSiteName->setText(name);
    txtSiteIP->setText(site.IP);
    txtSitePort->setText(QString::number(site.Port));
    txtSiteUser->setText(site.User);
    txtSitePass->setText(site.Pass);
    txtSiteRemoteDir->setText(site.RemoteDir);
    cboSiteTls->setCurrentIndex(site.Tls);
    chkSiteTlsClearRelay->setChecked(site.TlsClearRelay);
    txtSiteTlsFingerprint->setText(site.TlsFingerprint);
    cboSiteListings->setCurrentIndex(int(site.Listings));
    cboSiteEncoding->setCurrentIndex(int(NameEncodingFromKey(site.Encoding)));
    spnSiteUtcOffset->setValue(site.UtcOffsetMinutes);
    chkSitePasvOtherHosts->setChecked(site.PasvOtherHosts);
    spnSiteMaxLogins->setValue(site.MaxLogins);
    // An anonymous site is stored without a user. The box can only be ticked after user and
    // password are set, because their change handlers untick it.
    if (txtSiteUser->text().isEmpty())
        chkAnonymous->setChecked(true);
    // The setters above enabled Save through their signals; without this, merely looking at a site
    // would bring up "Save Changes?" on the next click.
    btnSave->setEnabled(false);
    btnDelete->setEnabled(true);
    FShownName = name;
}

// Returns true only when the site is on disk. Name and port are checked first and the Site is
// filled completely before the batch opens, so a refusal leaves both file and fields untouched.
bool TfrmSite::SaveSite() {
    const QString name = txtSiteName->text();
    QString problem = FFiles.SiteNameProblemNow(name);
    // "[::1]:2121" in the address field is stored as the address ::1 and the port 2121.
    const THostPortText address = SplitHostPort(txtSiteIP->text());
    // A port in the address field wins over the port field: "host:2121" with 21 beside it stores
    // 2121.
    const QString portText = address.HasPort ? address.Port : txtSitePort->text();
    // The port is converted before anything is written, so a bad one leaves the site as it was.
    const std::optional<quint16> port =
        problem.isEmpty() ? ParsePortText(portText, problem) : std::nullopt;
    if (!port) {
        FPrompt.ShowMessage(this, problem);
        return false;
    }
    Site site;
    site.Name = name;
    site.IP = address.Host;
    site.Port = *port;
    // User and Pass stay empty for an anonymous site, whatever the fields hold; WriteSite then
    // stores neither key, and ShowSite ticks the box again from the missing user.
    if (!chkAnonymous->isChecked()) {
        site.User = txtSiteUser->text();
        site.Pass = txtSitePass->text();
    }
    site.RemoteDir = txtSiteRemoteDir->text();
    site.Tls = TFtpTlsMode(cboSiteTls->currentIndex());
    site.TlsClearRelay = chkSiteTlsClearRelay->isChecked();
    site.TlsFingerprint = txtSiteTlsFingerprint->text().trimmed();
    site.Listings = TListingMode(cboSiteListings->currentIndex());
    const auto encoding = TNameEncoding(cboSiteEncoding->currentIndex());
    // Auto is stored as no key at all.
    site.Encoding = encoding == TNameEncoding::Auto ? QString() : NameEncodingKey(encoding);
    site.UtcOffsetMinutes = spnSiteUtcOffset->value();
    site.PasvOtherHosts = chkSitePasvOtherHosts->isChecked();
    site.MaxLogins = spnSiteMaxLogins->value();
    TSiteWriteOptions options;
    options.PortAlways = portText != QLatin1String("21"); // "021" stores 21
    try {
        // List entry and section go out in one save. If a write or the commit throws, leaving the
        // scope drops the batch, so the file never gets a list entry without its section.
        TSiteBatch batch(FFiles);
        if (!FEditingExistingSite || FShownName.isEmpty())
            FFiles.AppendSite(name);
        else if (name != FShownName)
            RenameListedSite(FShownName, name);
        else if (!FFiles.ReadSiteList().contains(name))
            FFiles.AppendSite(name); // another program took it off the list meanwhile
        FFiles.WriteSite(site, options);
        batch.Commit();
    } catch (const EIniWriteError& e) {
        FPrompt.ShowMessage(this, e.Message());
        return false;
    }
    // The fields show the site as stored.
    txtSiteIP->setText(site.IP);
    txtSitePort->setText(portText);
    // The order matters: LoadSiteList resets FEditingExistingSite, and the setText calls may have
    // enabled Save, so both are put right afterwards. From here another save overwrites this site
    // instead of appending a second entry.
    LoadSiteList();
    btnSave->setEnabled(false);
    FEditingExistingSite = true;
    FShownName = name;
    return true;
}

// The shown site's list entry takes the new name; its old section goes unless another entry
// still names it. The new section is written by the caller.
void TfrmSite::RenameListedSite(const QString& oldName, const QString& newName) {
    // Must run inside the caller's TSiteBatch: the erased section, the rewritten list and the new
    // section then reach the file together or not at all.
    QStringList names = FFiles.ReadSiteList();
    const qsizetype at = names.indexOf(oldName);
    // Another program took the old name off the list, so there is no entry to replace and the new
    // name is added at the end. The old section is left alone.
    if (at < 0) {
        FFiles.AppendSite(newName);
        return;
    }
    // The new name is put in before the search below, which matters when only the letter case
    // changes. Renaming "Alpha" to "alpha" still finds a match, so the section, which is the same
    // one for both spellings, is not erased here; WriteSite replaces it.
    names[at] = newName;
    if (!names.contains(oldName, Qt::CaseInsensitive))
        FFiles.EraseSite(oldName);
    FFiles.RewriteSiteList(names);
}

void TfrmSite::DeleteSite(const QString& name, int index) {
    // takeItem hands the item over to the caller, so it is deleted here. The name must therefore
    // be a copy, as QListWidgetItem::text returns, and not something that dies with the item.
    delete SiteListBox->takeItem(index);
    try {
        FFiles.RemoveListedSite(name);
    } catch (const EIniWriteError& e) {
        FPrompt.ShowMessage(this, e.Message());
        LoadSiteList(); // the list shows the file as it still is
        return;
    }
    LoadSiteList(); // with what other programs added meanwhile
    // Empties the fields and FShownName, so a later Save cannot take the deleted site for one that
    // is being edited.
    ClearSiteFields();
}

// True means the caller may go on: there was nothing to save, the user declined, or the save
// succeeded. False means the save was refused, and the caller must leave the fields alone so that
// the edits can be corrected.
bool TfrmSite::ConfirmSaveChanges() {
    if (!btnSave->isEnabled() || !FPrompt.Confirm(this, QStringLiteral("Save Changes?")))
        return true;
    return SaveSite();
}

void TfrmSite::SiteListBoxClick() {
    if (!ConfirmSaveChanges())
        return;
    FEditingExistingSite = true;
    const QList<QListWidgetItem*> selected = SiteListBox->selectedItems();
    // If the question led to a save, LoadSiteList has rebuilt the box without a selection, and the
    // fields keep showing the site just saved.
    if (!selected.isEmpty())
        ShowSite(selected.first()->text());
}

void TfrmSite::btnNewClick() {
    if (!ConfirmSaveChanges())
        return;
    // Set after the question, because a save made there turns the flag on.
    FEditingExistingSite = false;
    ClearSiteFields();
}

void TfrmSite::btnSaveClick() {
    SaveSite();
}

// The selection in the list decides which site goes, not the name in the field, which may have
// been edited.
void TfrmSite::btnDeleteClick() {
    const QList<QListWidgetItem*> selected = SiteListBox->selectedItems();
    if (selected.isEmpty())
        return;
    DeleteSite(selected.first()->text(), SiteListBox->row(selected.first()));
}

void TfrmSite::btnCanelClick() {
    // A refused save keeps the dialog open; declining the question closes it and drops the edits.
    if (ConfirmSaveChanges())
        reject();
}

void TfrmSite::btnImportClick() {
    QString path;
    if (!FPrompt.OpenFileName(this, QString::fromLatin1(kImportFilter), path))
        return;
    if (IsXmlFile(path))
        ImportFileZillaList(path);
    else
        ImportSiteList(path);
}

// Any other text, an empty one included, unticks the box, also when code sets it; ShowSite ticks
// it again for a site without a user.
void TfrmSite::txtSiteUserChange() {
    if (txtSiteUser->text() == kAnonymousUser)
        return;
    chkAnonymous->setChecked(false);
    UpdateSaveButton();
}

// A password of the user's own means a real login, so the box is unticked; SaveSite would
// otherwise leave user and password out.
void TfrmSite::txtSitePassChange() {
    if (txtSitePass->text() == DefaultAnonymousPassword())
        return;
    chkAnonymous->setChecked(false);
    UpdateSaveButton();
}

// ---------------------------------------------------------------------------------------------
// Server menu commands

QString AddSiteFromPane(TSettingsFiles& files, TPrompt& prompt, QWidget* parent, const TFtp& ftp) {
    // Returns the name stored, or an empty string when the user cancels, the name is not allowed
    // or the save fails. The caller needs no message of its own for the last two, as they are
    // shown here.
    QString name;
    if (!prompt.InputQuery(parent, QStringLiteral("Add Site"), QStringLiteral("Name of Site"),
                           name))
        return {};
    if (const QString problem = files.SiteNameProblemNow(name); !problem.isEmpty()) {
        prompt.ShowMessage(parent, problem);
        return {};
    }
    // This is the same file the batch below opens on, so the direct writes through this reference
    // join its single save.
    TIniFile& store = files.SiteStore();
    try {
        TSiteBatch batch(files);
        files.AppendSite(name);
        // The section is not erased first, unlike in WriteSite's default: adding a name that is
        // already listed replaces the keys written here and keeps others, such as RemoteDir.
        store.WriteString(name, QStringLiteral("IP"), ftp.FtpServer());
        store.WriteInteger(name, QStringLiteral("Port"), ftp.FtpPort());
        // An anonymous login is stored without one, so the site connects as anonymous again.
        if (ftp.UserName() != kAnonymousUser) {
            store.WriteString(name, QStringLiteral("User"), ftp.UserName());
            store.WriteString(name, QStringLiteral("Pass"), ScramblePassword(ftp.UserPassword()));
        }
        // The pane's TLS comes along, so the new site connects as the pane did.
        if (ftp.TlsMode() != tmNone)
            store.WriteString(name, QStringLiteral("TlsMode"),
                              QString::fromLatin1(TlsModeKey(ftp.TlsMode())));
        // Independent of the TLS mode: written whenever the pane has a trusted fingerprint.
        if (!ftp.TrustedFingerprint().isEmpty())
            store.WriteString(name, QStringLiteral("TlsFingerprint"), ftp.TrustedFingerprint());
        batch.Commit();
    } catch (const EIniWriteError& e) {
        prompt.ShowMessage(parent, e.Message());
        return {};
    }
    return name;
}

bool SaveSitePath(TSettingsFiles& files, TPrompt& prompt, QWidget* parent, const QString& siteName,
                  const QString& path) {
    try {
        // One key needs no batch: the write is a complete save by itself, and neither the list nor
        // SiteCount changes. The site's other keys stay as they are.
        files.SiteStore().WriteString(siteName, QStringLiteral("RemoteDir"), path);
    } catch (const EIniWriteError& e) {
        prompt.ShowMessage(parent, e.Message());
        return false;
    }
    return true;
}
