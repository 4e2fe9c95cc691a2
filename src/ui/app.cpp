/*
 * Composes the content of the main window and replaces it whole instead of patching single widgets
 * when the file list, output folder or theme changes. refreshUI queues rebuild, which reads
 * inputPaths and the preferences afresh, builds new widgets and swaps them in under mainContent.
 * Slow work runs in m_tasks through runInBackground and comes back to the interface thread through
 * post. BuildLayout must run before anything can appear: it creates mainContent and installs the
 * event filter that receives drops and theme changes.
 */
#include "ui/app.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include "fixer/fixer.h"
#include "ui/intake.h"
#include "ui/preferences.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace nuvra::ui {
namespace {

constexpr int kPadding = 8;
constexpr char kPdfMimeType[] = "application/pdf";
// These texts are both the captions of the radio buttons and the values that buildOptions and
// onLevelChosen compare against, so a change here has to be made there too.
const char *const kLevelOptions[] = {"PDF/A-2B", "PDF/A-2U", "PDF/A-2A"};

// The pixmap is made in device pixels and then marked with the ratio, so it stays sharp without
// growing on screen: a 42 by 42 cell at ratio 2 asks for 84 by 84 pixels and still takes up 42 by
// 42.
QLabel* imageLabel(const QString& image, QSize cell) {
    auto* label = new QLabel;
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap = imagePixmapFit(image, cell * ratio);
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setFixedSize(cell);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QIcon imageIcon(const QString& image) {
    QIcon icon;
    // With several sizes at hand QIcon can pick a close one instead of scaling a single pixmap.
    for (int size : {16, 24, 32, 64})
        icon.addPixmap(imagePixmap(image, {size, size}));
    return icon;
}

} // namespace

App::App(QApplication* toolkitApp, QMainWindow* win, Hooks hooks)
    : toolkitApp(toolkitApp), win(win), m_hooks(std::move(hooks)) {
    // dialogs() dereferences this pointer without a check, so it must be set here. The hooks below
    // follow the same rule: an empty one gets the standard implementation, a given one is kept.
    if (!m_hooks.dialogs)
        m_hooks.dialogs = makeStandardDialogs();
    if (!m_hooks.convert)
        m_hooks.convert = fixer::FixPDFA;
    if (!m_hooks.checkUpdate)
        m_hooks.checkUpdate = [] { return update::CheckUpdate(); };
    // Drop readers, pickers, the update check and a batch may all be waiting at once.
    m_tasks.setMaxThreadCount(8);
}

// Calls still queued through post are dropped by Qt when this object goes, since it is their
// receiver.
App::~App() {
    if (win)
        win->removeEventFilter(this);
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    // Background work may still post to this object: let it end first.
    m_tasks.waitForDone();
}

// When all 8 threads are busy, the work waits in the pool's queue until one is free.
void App::runInBackground(std::function<void()> work) {
    m_tasks.start(std::move(work));
}

// Work runs on the thread this object lives on. The explicit queued connection holds even for a
// call from that same thread, so the work never runs inside its caller.
void App::post(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void App::startUpdateCheck() {
    // Copied here so that the pool thread works on its own hook and does not read m_hooks.
    auto check = m_hooks.checkUpdate;
    runInBackground([this, check] {
        update::UpdateCheck result = check();
        if (!result.Available)
            return;
        // Dialogs may only be opened on the interface thread. The result is captured by value
        // because the task has ended by the time the notice runs.
        post([this, result] {
            const QString message = fixedText(
                "update_available", {toFormatArg(result.Latest), toFormatArg(result.DownloadURL)});
            dialogs().information(win, fixedText("update_title"), message);
        });
    });
}

// Returns the holder still empty: the first rebuild is only queued, so the content appears once
// the event loop runs.
QWidget* App::BuildLayout() {
    mainContent = new QWidget;
    mainContent->setObjectName("mainContent");
    auto* stack = new QVBoxLayout(mainContent);
    stack->setContentsMargins(0, 0, 0, 0);
    // Theme-variant changes reach the window as palette or theme events.
    win->installEventFilter(this);
    refreshUI();
    return mainContent;
}

// Queuing matters for the button handlers that call this: a direct rebuild would take away the
// very button whose click is still being handled.
void App::refreshUI() {
    QMetaObject::invokeMethod(this, &App::rebuild, Qt::QueuedConnection);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    // Returning true below consumes an event, and returning false lets the window process it as
    // usual.
    if (watched != win)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves the two
        // cases.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls() || drag->mimeData()->hasFormat(kPdfMimeType)) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* mime = drop->mimeData();
        if ((!mime->hasUrls() && !mime->hasFormat(kPdfMimeType)) || !m_dropHandler)
            return false;
        QList<DroppedItem> items;
        for (const QUrl& url : mime->urls()) {
            DroppedItem item;
            if (url.isLocalFile()) {
                item.localPath = url.toLocalFile();
                item.name = lastPathElement(item.localPath);
            } else {
                item.name = url.fileName(); // nothing to read it with: logged and skipped
            }
            items << item;
        }
        // A document handed over as data by another program, with no file behind it. The data
        // lives only as long as the drop event, so it is taken now.
        if (items.isEmpty() && mime->hasFormat(kPdfMimeType))
            items << DroppedItem{"documento.pdf", {}, mime->data(kPdfMimeType), true};
        drop->acceptProposedAction();
        m_dropHandler(items);
        return true;
    }
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange: {
        // A new platform palette brings its own colours: put our table of its variant in first
        // (that change arrives here again and then rebuilds).
        QPalette palette = QApplication::palette();
        // Setting the palette raises this event again, so applyThemeColors has to return false on
        // the second pass; that ends the cycle and leads to the rebuild.
        if (applyThemeColors(palette))
            QApplication::setPalette(palette);
        else
            refreshUI();
        return false;
    }
    default:
        return false;
    }
}

void App::rebuild() {
    // The pointer is null before BuildLayout has run and again once the widget has been deleted,
    // and a queued rebuild can arrive in either state.
    if (!mainContent)
        return;
    auto* oldList = mainContent->findChild<QScrollArea*>("fileList");
    // Read before the old list is taken down, for buildFileList to restore. It is 0 when no list
    // was shown.
    m_listScroll = oldList ? oldList->verticalScrollBar()->value() : 0;
    QWidget* header = buildHeader();
    const bool filesListed = !inputPaths.isEmpty();
    // The drop zone exists only while the list is empty. setupDropZone is called in both states
    // and gets null when files are listed.
    QWidget* zone = filesListed ? nullptr : buildDropZone();
    setupDropZone(zone);
    QWidget* options = buildOptions();
    QWidget* footer = buildFooter();

    auto* content = new QWidget;
    content->setObjectName(filesListed ? "filesListedState" : "noFilesState");
    auto* border = new QVBoxLayout(content);
    border->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    if (filesListed) {
        border->addWidget(header);
        border->addWidget(options);
        border->addWidget(buildFileList(), 1);
        border->addWidget(buildActionRow());
        border->addWidget(separator());
        border->addWidget(footer);
    } else {
        border->addWidget(header);
        auto* padded = new QWidget;
        auto* pad = new QVBoxLayout(padded);
        pad->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        pad->addWidget(zone);
        border->addWidget(padded, 1);
        border->addWidget(options);
        border->addWidget(separator());
        border->addWidget(footer);
    }

    // The cast relies on BuildLayout having given mainContent a QVBoxLayout.
    auto* stack = static_cast<QVBoxLayout*>(mainContent->layout());
    // takeAt hands over the layout item but not the widget it holds, so the two are disposed of
    // separately.
    while (QLayoutItem* old = stack->takeAt(0)) {
        if (QWidget* widget = old->widget()) {
            widget->hide();
            widget->setParent(nullptr); // out of the tree at once, deleted once idle
            widget->deleteLater();
        }
        delete old;
    }
    stack->addWidget(content);
    mainContent->update();
    emit rebuilt();
}

QWidget* App::buildHeader() {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    QLabel *logo = imageLabel("logo_beacon_ui", {42, 42});
    logo->setObjectName("productLogo");
    row->addWidget(logo);
    QLabel* subtitle =
        styledLabel(t("subtitle"), false, true, Qt::AlignLeading | Qt::AlignVCenter, true);
    subtitle->setObjectName("subtitle");
    // The stretch gives the subtitle all spare width, which keeps the two buttons at the right
    // edge.
    row->addWidget(subtitle, 1);

    auto* about = new QToolButton;
    about->setObjectName("aboutButton");
    about->setIcon(imageIcon("about_badge"));
    about->setIconSize({24, 24});
    makeLowImportance(about);
    connect(about, &QToolButton::clicked, this, [this] { ShowAboutDialog(); });
    auto* settings = new QToolButton;
    settings->setObjectName("settingsButton");
    settings->setIcon(themeIcon("settings"));
    settings->setIconSize({24, 24});
    makeLowImportance(settings);
    connect(settings, &QToolButton::clicked, this, [this] { showLanguageSettings(); });
    row->addWidget(about);
    row->addWidget(settings);

    column->addWidget(bar);
    column->addWidget(separator());
    return block;
}

QWidget* App::buildDropZone() {
    // The colour is read once, at build time. A theme change reaches the panel because it leads to
    // a rebuild.
    const QColor border = currentThemeColors().highlight;
    auto* zone = new RoundedPanel(getDropzoneBgColor(), border, 2, 8);
    zone->setObjectName("dropZone");
    auto* box = new QVBoxLayout(zone);
    box->setContentsMargins(2 * kPadding, 2 * kPadding, 2 * kPadding, 2 * kPadding);
    box->setSpacing(6);

    box->addWidget(imageLabel("pdf_icon", {72, 72}), 0, Qt::AlignHCenter);
    QLabel *dragDrop = styledLabel(t("drag_drop"), false, false, Qt::AlignCenter, true);
    dragDrop->setObjectName("dragDropLabel");
    box->addWidget(dragDrop);

    auto* select = new QPushButton(imageIcon("folder_icon"), t("select_file"));
    select->setObjectName("selectFileButton");
    connect(select, &QPushButton::clicked, this, [this] { openFileBrowser(); });
    box->addWidget(select, 0, Qt::AlignHCenter);

    box->addWidget(styledLabel(t("output_folder_title"), true, false, Qt::AlignCenter));
    const QString outputDir = Preferences().outputDir();
    // An empty preference stands for the default output folder. The reset button below stores
    // exactly that and rebuilds, so this label follows.
    auto* folder = new ElidedLabel(outputDir.isEmpty() ? t("output_default") : outputDir);
    folder->setObjectName("outputDirLabel");
    box->addWidget(folder);

    auto* choose = new QPushButton(imageIcon("folder_icon"), t("choose_output_folder"));
    choose->setObjectName("chooseOutputButton");
    makeLowImportance(choose);
    connect(choose, &QPushButton::clicked, this, [this] { pickOutputDirectory(); });
    auto* reset = new QPushButton(themeIcon("refresh"), t("use_default_output"));
    reset->setObjectName("defaultOutputButton");
    makeLowImportance(reset);
    connect(reset, &QPushButton::clicked, this, [this] {
        Preferences().setOutputDir("");
        refreshUI();
    });
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(choose);
    buttonRow->addWidget(reset);
    buttonRow->addStretch(1);
    box->addWidget(buttons);

    // Takes up the spare height, so the disclaimer stays at the bottom of the zone.
    box->addStretch(1);

    auto* note = new QWidget;
    auto* noteBox = new QVBoxLayout(note);
    noteBox->setContentsMargins(kPadding, kPadding, kPadding, 0);
    QLabel *disclaimer = styledLabel(t("disclaimer_short"), false, true, Qt::AlignCenter, true);
    disclaimer->setObjectName("disclaimerLabel");
    noteBox->addWidget(disclaimer);
    auto* info = new QPushButton(themeIcon("info"), t("disclaimer_btn"));
    info->setObjectName("compatibilityButton");
    connect(info, &QPushButton::clicked, this,
            [this] { dialogs().information(win, t("disclaimer_title"), t("disclaimer_full")); });
    noteBox->addWidget(info, 0, Qt::AlignHCenter);
    box->addWidget(note);
    return zone;
}

QWidget* App::buildOptions() {
    Preferences prefs;
    const QString conformance = prefs.conformance();

    // Created before the radio buttons because their handlers capture it, although it is placed
    // below them.
    auto* ua = new QCheckBox(t("ua_check"));
    ua->setObjectName("pdfuaCheck");
    ua->setChecked(prefs.pdfua());
    ua->setEnabled(conformance == "A");
    // Connected after setChecked, so building the options does not write the preference back.
    connect(ua, &QCheckBox::toggled, this, [](bool on) { Preferences().setPdfua(on); });

    auto* levels = new QWidget;
    auto* levelRow = new QHBoxLayout(levels);
    levelRow->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(levels);
    // Any stored value other than "U" or "A", an empty one included, selects PDF/A-2B.
    const QString selected = conformance == "U"   ? "PDF/A-2U"
                             : conformance == "A" ? "PDF/A-2A"
                                                  : "PDF/A-2B";
    for (const char* option : kLevelOptions) {
        auto* radio = new QRadioButton(option);
        // "PDF/A-2U" gives the object name "level_2U".
        radio->setObjectName(QString("level_%1").arg(option).remove("PDF/A-"));
        radio->setChecked(selected == option);
        group->addButton(radio);
        levelRow->addWidget(radio);
        // Connected after the initial setChecked, so only a later change stores a level. Capturing
        // the option as a pointer is fine because it points into the static table.
        connect(radio, &QRadioButton::toggled, this, [this, ua, option](bool on) {
            // A change of level fires toggled twice, once for the button losing the check and once
            // for the one gaining it. Only the second counts.
            if (!on)
                return;
            onLevelChosen(option);
            const bool levelA = QString(option) == "PDF/A-2A";
            if (!levelA)
                ua->setChecked(false); // stores "pdfua" = false through its handler
            // Going from PDF/A-2A to PDF/A-2U stores "U", clears the box and disables it; going
            // back enables the box but leaves it cleared.
            ua->setEnabled(levelA);
        });
    }

    auto* help = new QToolButton;
    help->setObjectName("levelHelpButton");
    help->setIcon(themeIcon("question"));
    makeLowImportance(help);
    connect(help, &QToolButton::clicked, this,
            [this] { dialogs().information(win, t("pdfa_info_title"), t("pdfa_info_full")); });

    auto* block = new QWidget;
    block->setObjectName("optionsBlock");
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(separator());
    auto* levelLine = new QWidget;
    auto* line = new QHBoxLayout(levelLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(styledLabel(t("level"), true, false, Qt::AlignVCenter));
    line->addWidget(levels);
    line->addWidget(help);
    line->addStretch(1);
    column->addWidget(levelLine);
    column->addWidget(centred(ua));
    return block;
}

void App::onLevelChosen(const QString& option) {
    // Stores one letter, "U" for "PDF/A-2U", and buildOptions maps it back to the option when it
    // selects a button.
    const QString level = option == "PDF/A-2U" ? "U" : option == "PDF/A-2A" ? "A" : "B";
    Preferences prefs;
    prefs.setConformance(level);
    // Keeps the stored settings consistent: choosing any level but A also switches PDF/UA off.
    if (level != "A")
        prefs.setPdfua(false);
}

QWidget* App::buildFileList() {
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    // The delete button keeps the row's index from build time, so the list must be rebuilt after
    // every change to inputPaths or the later rows would remove the wrong file.
    auto makeRow = [this](const QString& name, const QString& path, int index) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        line->addWidget(imageLabel("pdf_icon", {24, 24}));
        // The name gives way to the delete button: cut in the middle (keeping the extension),
        // in full as tooltip with its folder.
        auto* label = new ElidedLabel(name, Qt::ElideMiddle, Qt::AlignLeading);
        label->setObjectName("fileName");
        label->setToolTip(QDir::toNativeSeparators(path));
        line->addWidget(label, 1);
        auto* remove = new QPushButton(themeIcon("delete"), QString());
        remove->setObjectName("removeButton");
        makeDanger(remove);
        connect(remove, &QPushButton::clicked, this, [this, index] { removeInputAt(index); });
        line->addWidget(remove);
        return row;
    };
    // Every row takes the height of a template row, whatever its file name.
    QWidget *templateRow = makeRow("template_filename_very_long.pdf", {}, -1);
    const int rowHeight = templateRow->sizeHint().height();
    delete templateRow;

    for (int i = 0; i < inputPaths.size(); ++i) {
        const QString& path = inputPaths[i];
        // Last path element; both separators count, as paths may come from either system.
        const QString name = path.section(QRegularExpression("[/\\\\]"), -1);
        QWidget* row = makeRow(name, path, i);
        row->setFixedHeight(rowHeight);
        column->addWidget(row);
    }
    // Keeps a few rows together at the top instead of spreading them over the height.
    column->addStretch(1);

    auto* scroller = new QScrollArea;
    scroller->setObjectName("fileList");
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(rows);
    // The list is rebuilt after every removal: come back to where the user was once the new
    // list has its size (its range arrives after the rebuild, possibly in steps).
    if (m_listScroll > 0) {
        QScrollBar* bar = scroller->verticalScrollBar();
        // Shared with the handler so that it can mark the restore as done by storing -1.
        auto wanted = std::make_shared<int>(m_listScroll);
        connect(bar, &QScrollBar::rangeChanged, bar, [bar, wanted](int, int max) {
            if (*wanted < 0)
                return;
            // With 300 wanted, a first range of 120 scrolls to 120 and a later one of 500 scrolls
            // to 300 and ends the restore, so that resizing the window afterwards does not move
            // the list. While the list is too short for the old offset, it is placed at its end.
            bar->setValue(std::min(*wanted, max));
            if (max >= *wanted)
                *wanted = -1;
        });
    }
    return scroller;
}

QWidget* App::buildActionRow() {
    auto* clear = new QPushButton(themeIcon("delete"), t("clear_btn"));
    clear->setObjectName("clearButton");
    makeDanger(clear);
    connect(clear, &QPushButton::clicked, this, [this] { clearList(); });
    auto* fix = new QPushButton(themeIcon("save"), t("fix_btn"));
    fix->setObjectName("fixButton");
    makeHighImportance(fix);
    connect(fix, &QPushButton::clicked, this, [this] { applyFix(); });

    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    // The leading stretch pushes both buttons to the right.
    row->addStretch(1);
    row->addWidget(clear);
    row->addWidget(fix);
    return bar;
}

void App::clearList() {
    // Only the keys of this map are deleted, which are temporary inputs. Files the user listed
    // from their own folders merely leave the list.
    for (const auto &[path, folder] : p7mOriginalDir)
        QFile::remove(path);
    p7mOriginalDir = {};
    inputPaths.clear();
    // With inputPaths empty, the rebuild brings the drop zone back.
    refreshUI();
}

// The language is chosen before loadQtTranslations, which loads the texts for the chosen one. The
// window stays without content until the caller uses BuildLayout, and the update notice waits for
// the event loop because it comes through post.
std::unique_ptr<App> NewApp(QApplication* toolkitApp, QMainWindow* window, Hooks hooks) {
    installCustomTheme(toolkitApp);
    chooseFirstStartLanguage(systemLocaleTag());
    auto app = std::make_unique<App>(toolkitApp, window, std::move(hooks));
    app->loadQtTranslations();
    app->startUpdateCheck();
    return app;
}

} // namespace nuvra::ui
