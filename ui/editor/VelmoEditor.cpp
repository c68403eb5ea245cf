/*
 * Builds the plugin window, keeps its display current and decides what covers what. The panels sit
 * in contentHolder, a design space of fixed size that resized() scales to the window as a whole.
 * Each status tick takes one EditorStatus snapshot from the processor, and applyStatus() spreads
 * it over the meters, the texts and the library banner, comparing with what is shown before it
 * repaints them. toggleSettings() and overlayChanged() both derive the scrim, the grain's pause
 * and the banner's cover from settingsOpen and the face's overlay state, so these must be up to
 * date before the helpers run.
 */
#include "ui/editor/VelmoEditor.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "sampler/SamplerEngine.h"
#include "ui/foundation/DevicePixelCache.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/NoteNames.h"
#include "ui/foundation/ParameterHistory.h"
#include "ui/windows/MomentSaveCheck.h"

#include <cmath>

namespace
{
    // A place in the bottom band: (x, band top + dy, width, height) in design units.
    struct BandPlace
    {
        int x, dy, width, height;

        juce::Rectangle<int> at (int bandTop) const { return { x, bandTop + dy, width, height }; }
    };

    // The status bar ends at 978, where the settings button begins, so the two change together.
    // The banner's negative dy puts it above the band: for a band top of 640 it spans 568 to 608.
    constexpr BandPlace keysButtonPlace { 1056, 0, 46, 30 };
    constexpr BandPlace settingsButtonPlace { 978, 0, 72, 30 };
    constexpr BandPlace statusBarPlace { 0, 0, 978, 30 };
    constexpr BandPlace bannerPlace { 32, -72, 592, 40 };
    constexpr int keyboardX = 16, keyboardY = 615, keyboardWidth = 1102, keyboardHeight = 65;

    // The newer optional content a library may lack: the half-speed and vinyl banks and the
    // texture sets "jouset" and "usva", tested in this order.
    constexpr const char* newerContentFolders[] { "halfspeed/close", "vinyl/close", "atmos/textures/jouset",
                                                  "atmos/textures/usva" };

    constexpr int lastPitchClass = 11;
    const juce::String tuningSeparator = juce::String::fromUTF8 (" \xc2\xb7 ");
    const char* const mtsPrefix = "mts";
    const char* const mtsUnnamed = "mts-esp";

    constexpr float cpuSmoothing = 0.2f;
    constexpr float permillePerLoad = 1000.0f;

    // A value another thread published that is not a finite number counts as 0.
    float finiteOrZero (float value)
    {
        return std::isfinite (value) ? value : 0.0f;
    }

    constexpr float scrimHiddenBelow = 0.001f;
    constexpr float scrimStrength = 0.5f;
    constexpr int notesPerWord = 64;
    // One bit for each of the sixteen MIDI channels, as MidiKeyboardState expects its channel
    // mask.
    constexpr int allChannels = 0xffff;

    // The command shortcuts' keys.
    constexpr juce::juce_wchar settingsKey = ',', saveKey = 's', undoKey = 'z';
}

//==============================================================================
bool VelmoEditor::ProcessorLibraryActions::isLibraryRoot (const juce::File& folder) const
{
    return LibraryLayout::isLibraryRoot (folder);
}

juce::StringArray VelmoEditor::ProcessorLibraryActions::samplesFolderNames() const
{
    juce::StringArray names;
    for (const auto* name : LibraryLayout::samplesFolderNames)
        names.add (name);
    return names;
}

// With `save` false, saveLibraryFolder() is not called and the result is true; false comes back
// only when a wanted save failed.
bool VelmoEditor::ProcessorLibraryActions::useLibraryFolder (const juce::File& folder, bool save)
{
    // The processor loads the library, restarts the loaders and makes the folder current; a folder
    // the settings file refused still loads, for this run.
    const auto saved = ! save || processor.saveLibraryFolder (folder);
    processor.useLibraryFolder (folder);
    return saved;
}

void VelmoEditor::ProcessorLibraryActions::reloadLibrary()
{
    // Searches again and loads what it finds without asking for it to be saved. An empty result
    // loads nothing.
    const auto folder = SamplerEngine::findLibraryFolder();
    if (folder.getFullPathName().isNotEmpty())
        useLibraryFolder (folder, false);
}

void VelmoEditor::ProcessorLibraryActions::startLibraryDownload (const juce::File& installFolder)
{
    processor.startLibraryDownload (installFolder);
}

void VelmoEditor::ProcessorLibraryActions::stopLibraryDownload()
{
    processor.stopLibraryDownload();
}

void VelmoEditor::ProcessorLibraryActions::applyCpuEcoMode()
{
    processor.applyCpuEcoMode();
}

void VelmoEditor::ProcessorLibraryActions::applyMtsFollow()
{
    processor.applyMtsFollow();
}

//==============================================================================
VelmoEditor::BottomBandScrim::BottomBandScrim()
{
    fade.durationMs = fadeInMs;
    fade.delayMs = 0;
    // Hiding the scrim at the end of a fade-out also stops it from taking clicks. Testing `shown`
    // matters because a fade-in starts near 0 as well and would otherwise hide the scrim on its
    // first step.
    fade.onChange = [this] {
        if (! shown && fade.value <= scrimHiddenBelow)
            setVisible (false);
        else
            repaint();
    };
}

VelmoEditor::BottomBandScrim::~BottomBandScrim()
{
    // The fade's callback captures this scrim, so its timer is stopped before the members go.
    fade.stopTimer();
}

// Turns a fade position into a byte: 0.4 gives 0.4 * 0.5 = 0.2, and 0.2 * 255 = 51. Both ends are
// clamped, so a value outside the range cannot wrap.
int VelmoEditor::BottomBandScrim::fillAlpha (float fadeValue)
{
    const auto a = fadeValue * scrimStrength;
    if (a <= 0.0f)
        return 0;
    if (a >= 1.0f)
        return 0xff;
    return juce::roundToInt (a * 255.0f);
}

void VelmoEditor::BottomBandScrim::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void VelmoEditor::BottomBandScrim::paint (juce::Graphics& g)
{
    const auto alpha = fillAlpha (fade.value);
    if (alpha > 0)
        g.fillAll (HousePalette::at (HousePalette::Role::dim, static_cast<float> (alpha)));
}

//==============================================================================
VelmoEditor::VelmoEditor (VelmoProcessor& p)
    : juce::AudioProcessorEditor (p),
      velmoProcessor (p),
      settingsSheet (p.parameters, libraryActions),
      keyboard (p.keyboardState),
      face (p.parameters, *p.presetManager, p.microtuning, &p.undoManager)
{
    setName ("editor");
    const std::pair<juce::Component*, const char*> named[] = {
        { &contentHolder, "contentHolder" },
        { &panelBackground, "panelBackground" },
        { &statusBar, "statusBar" },
        { &libraryBanner, "libraryBanner" },
        { &settingsSheet, "settingsSheet" },
        { &settingsButton, "settingsButton" },
        { &grainOverlay, "grainOverlay" },
        { &tooltipWindow, "tooltipWindow" },
        { &keyboard, "keyboard" },
        { &keysButton, "keysButton" },
        { &face, "face" },
        { &bottomScrim, "bottomScrim" },
    };
    for (const auto& [component, name] : named)
        component->setName (name);

    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);
    // A click on a part of the window that takes no focus gives it to the editor, so that the
    // shortcuts reach it.
    setWantsKeyboardFocus (true);

    addChildren();

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // The fixed ratio matters because resized() takes its scale from the width alone: in a window
    // of another shape the design space would be cut off or leave a strip uncovered below.
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (static_cast<double> (designWidth) / static_cast<double> (designHeight));
    // Calls resized() at once, which gives the children added above their first layout.
    setSize (designWidth, designHeight);

    // The banner opens in the library's true state rather than showing its default for one tick.
    timerCallback();
    startTimer (statusIntervalMs);

    showIntroOnce();
}

// The design space's children, back to front, and what their clicks do; the grain above them all.
void VelmoEditor::addChildren()
{
    addAndMakeVisible (contentHolder);
    contentHolder.addAndMakeVisible (panelBackground);
    contentHolder.addAndMakeVisible (statusBar);
    contentHolder.addAndMakeVisible (face);
    // Added without being shown, like the sheet and the scrim below; each becomes visible only
    // when its state calls for it.
    contentHolder.addChildComponent (libraryBanner);
    libraryBanner.onChooserEnded = [this] { takeFocusBackFromDialog(); };

    contentHolder.addChildComponent (settingsSheet);
    settingsSheet.onClose = [this] { toggleSettings(); };

    settingsButton.getProperties().set (HouseProperties::editorialDoor, true);
    settingsButton.onClick = [this] { toggleSettings(); };
    settingsButton.setBufferedToImage (true);
    contentHolder.addAndMakeVisible (settingsButton);

    contentHolder.addAndMakeVisible (keyboard);
    keyboard.useEditorSettings();

    keysButton.setToggleable (true);
    // Set without a notification, here and in toggleKeyboard(): a notified change would run
    // onClick and toggle the keyboard again.
    keysButton.setToggleState (keyboardShown, juce::dontSendNotification);
    keysButton.getProperties().set (HouseProperties::editorialDoor, true);
    keysButton.onClick = [this] { toggleKeyboard(); };
    keysButton.setBufferedToImage (true);
    contentHolder.addAndMakeVisible (keysButton);

    // Walks the children the face has at this moment; a knob added to it later would need its own
    // call.
    handOutMidiLearn (face, &velmoProcessor.midiLearn);

    contentHolder.addChildComponent (bottomScrim);
    // The scrim lies over the band below the face, so a click there is passed on to the face to
    // close both its window and its drawer.
    bottomScrim.onClick = [this] {
        face.closeWindow();
        face.dismissDrawer();
    };
    face.onOverlayChanged = [this] (bool overlayActive) { overlayChanged (overlayActive); };

    // The callback above hears only of later changes, so the starting state is read here and
    // applied without a fade.
    bottomScrim.shown = face.isOverlayActive();
    setScrimInstantly (bottomScrim.shown ? 1.0f : 0.0f);
    bottomScrim.setVisible (bottomScrim.shown);

    contentHolder.addAndMakeVisible (grainOverlay);
    grainOverlay.toFront (false);

    // Everything under the grain is kept in one buffer at the window's pixel size: a grain frame
    // (the whole window, every 83 ms) copies it and draws its specks over it, where each part of
    // the design space would otherwise paint again, resampling its own buffer under the scale.
    // The panel background covers the design space.
    contentHolder.setCachedComponentImage (new DevicePixelCache (contentHolder, true));
    // The grain is a child of the buffered holder but stays out of the buffer; inside it, each
    // grain frame would make the buffer stale.
    DevicePixelCache::keepOutOfParentBuffer (grainOverlay);
}

// First launch: the title card over the whole window (not the scaled design space), once; the
// setting is stored at once. It goes when it has finished, from a later message.
void VelmoEditor::showIntroOnce()
{
    if (getPluginSettings().getBoolValue (PluginSettings::introShownKey, false))
        return;

    showingIntro = true;
    introSplash = std::make_unique<IntroSplash>();
    introSplash->setName ("introSplash");
    introSplash->onFinished = [this] {
        // Deleting the card directly would destroy it while its own callback is still running. The
        // safe pointer turns null if the editor goes before the message arrives.
        juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<VelmoEditor> (this)] {
            if (editor != nullptr)
                editor->introSplash.reset();
        });
    };
    addAndMakeVisible (*introSplash);
    introSplash->setBounds (getLocalBounds());
    // Above the framework's corner resizer, which stays on top of everything else: the card
    // hides it and takes its clicks too.
    introSplash->setAlwaysOnTop (true);
    introSplash->toFront (false);
    PluginSettings::store (PluginSettings::introShownKey, true);
}

VelmoEditor::~VelmoEditor()
{
    // Both references to lookAndFeel are dropped while the object still exists, since a component
    // must not outlive the look and feel it points to.
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    introSplash.reset();
}

//==============================================================================
void VelmoEditor::handOutMidiLearn (juce::Component& root, MidiLearnManager* manager)
{
    // Searches depth first and stops at a knob, so anything nested inside a knob is not visited.
    // The manager is only pointed to, not owned by the knobs' parents.
    for (auto* child : root.getChildren())
    {
        if (auto* knob = dynamic_cast<KnobComponent*> (child))
            knob->midiLearn = manager;
        else
            handOutMidiLearn (*child, manager);
    }
}

EditorStatus VelmoEditor::readStatus (VelmoProcessor& p)
{
    // Reads the values for a tick in one place, so that both pairs of meters and the texts work
    // from the same numbers. The scale name is asked for only while a connection exists.
    EditorStatus s;
    s.peakLeft = p.outputPeakLeft.load();
    s.peakRight = p.outputPeakRight.load();
    s.cpuLoad = p.cpuLoad.load();
    s.mpeActive = p.sampler.isMpeActive();

    s.mtsConnected = p.mtsClient.isConnected();
    if (s.mtsConnected)
        s.mtsScaleName = p.mtsClient.getScaleName();
    s.temperament = p.microtuning.getTemperament();
    s.rootNote = p.microtuning.getRootNote();

    // One bit per note over two 64-bit words: note 60 is bit 60 of the first word, note 69 is bit
    // 5 of the second.
    for (int note = 0; note < 128; ++note)
        if (p.keyboardState.isNoteOnForChannels (allChannels, note))
            s.heldNotes[note / notesPerWord] |= std::uint64_t { 1 } << (note % notesPerWord);

    s.loading = p.sampler.isLoading();
    s.loadProgress = p.sampler.getProgress();
    s.soundCount = p.sampler.getSoundCount();
    s.libraryPath = loadLibraryPath().getFullPathName();
    s.libraryFolderUnsaved = p.isLibraryFolderUnsaved();

    const auto& downloader = p.libraryDownloader;
    s.downloadState = static_cast<int> (downloader.getState());
    s.downloadError = static_cast<int> (downloader.getError());
    s.bytesDone = downloader.getBytesDone();
    s.bytesInFlight = downloader.getBytesInFlight();
    s.bytesTotal = downloader.getBytesTotal();
    // Finished and unfinished bytes are added here just as pushLibraryStatus() adds them for the
    // banner, so percentage and byte count agree. The clamp keeps the figure within 0 to 100.
    s.downloadPercent = juce::jlimit (0, 100, LibraryDownloader::progressPercent (s.bytesDone + s.bytesInFlight, s.bytesTotal));
    return s;
}

void VelmoEditor::timerCallback()
{
    applyStatus (readStatus (velmoProcessor));
    keyboard.showStateChanges();
}

void VelmoEditor::statusOnWindowFrame()
{
    // A window frame can do the timer's work when the schedule says a step is due; both ways go
    // through the same tick.
    if (statusSchedule.stepsOnFrame (*this))
        timerCallback();
}

void VelmoEditor::applyStatus (const EditorStatus& newStatus)
{
    // Stored first, because the steps below read the member and not the argument.
    status = newStatus;

    // The steps only read and compare: none depends on another's outcome. The meters and the load
    // figure repaint their own areas; a new mark or text repaints the status bar once. Bitwise or:
    // every step runs.
    updateStatusMeters();
    updateMasterMeters();
    face.topStrip.masterOut.updateUndoRedoButtons();
    updateCpuFigure();
    auto statusBarChanged = false;
    if (status.mpeActive != statusBar.mpeActive)
    {
        statusBar.mpeActive = status.mpeActive;
        statusBarChanged = true;
    }
    statusBarChanged |= updateTuningText();
    statusBarChanged |= updateChordText();
    if (statusBarChanged)
        statusBar.repaint();

    face.response.refreshSteppers();
    pushLibraryStatus();
}

// Advances one meter by a tick and tells whether its level moved. A peak that reaches the level is
// taken at once and restarts the hold; a lower one first uses up the hold, then lets the level
// shrink by meterFall per tick. After a peak of 0.8 with holdTicks = 2, silence leaves 0.8 for two
// ticks and the fall begins on the third. Below silentLevel it snaps to 0, so the repaints end.
bool VelmoEditor::followPeak (float peak, float& level, int& hold, int holdTicks)
{
    const auto before = level;
    const auto p = finiteOrZero (peak);
    // Equality counts as reaching the level: a steady signal keeps its hold full, and at rest 0
    // meets 0 and reports no change.
    if (p >= level)
    {
        level = p;
        hold = holdTicks;
    }
    else if (hold > 0)
    {
        --hold;
    }
    else
    {
        level *= meterFall;
        if (level < silentLevel)
            level = 0.0f;
    }
    return level != before;
}

void VelmoEditor::updateStatusMeters()
{
    // Both sides are stepped before either result is tested; with the calls inside the condition,
    // a moving left meter would skip the right one.
    const auto left = followPeak (status.peakLeft, statusBar.levelLeft, statusBar.holdLeft, statusHoldTicks);
    const auto right = followPeak (status.peakRight, statusBar.levelRight, statusBar.holdRight, statusHoldTicks);
    if (left || right)
        statusBar.repaint (statusBar.meterArea());
}

void VelmoEditor::updateMasterMeters()
{
    auto& master = face.topStrip.masterOut;
    // The same peaks as the status bar's meters, but with separate levels and holds, so the two
    // displays can linger for different times.
    const auto left = followPeak (status.peakLeft, master.levelLeft, master.holdLeft, masterHoldTicks);
    const auto right = followPeak (status.peakRight, master.levelRight, master.holdRight, masterHoldTicks);
    if (left || right)
        master.repaint (master.getMeterArea().getSmallestIntegerContainer());
}

void VelmoEditor::updateCpuFigure()
{
    // Moves a fifth of the way to the new reading: 0.10 shown and 0.60 measured give 0.08 + 0.12 =
    // 0.20. The old value is checked too, since a NaN would otherwise stay in the running average
    // for good.
    statusBar.cpuLoad = finiteOrZero (statusBar.cpuLoad) * (1.0f - cpuSmoothing)
                        + std::max (finiteOrZero (status.cpuLoad), 0.0f) * cpuSmoothing;

    const auto permille = static_cast<int> (juce::jlimit (0.0f, static_cast<float> (maxShownPermille), statusBar.cpuLoad * permillePerLoad));
    const auto nowMs = foundationMillis();
    // Unsigned difference: right across the clock's wrap.
    const auto sinceRepaint = nowMs - static_cast<juce::uint32> (statusBar.cpuRepaintMs);
    // Repaints only when the figure differs and the interval has passed. A change held back is not
    // recorded as shown, so a later tick still picks it up. Across the wrap, a last repaint at
    // 0xfffffff0 and a clock of 0x10 give 32 ms.
    if (permille == statusBar.cpuShownPermille || sinceRepaint < static_cast<juce::uint32> (cpuRepaintIntervalMs))
        return;

    statusBar.cpuShownPermille = permille;
    statusBar.cpuRepaintMs = static_cast<int> (nowMs);
    statusBar.repaint (statusBar.loadArea());
}

juce::String VelmoEditor::tuningTextOf (const EditorStatus& s)
{
    // A connected MTS source takes precedence over the plugin's own temperament in the text, with
    // a fixed name if it gives none.
    if (s.mtsConnected)
        return s.mtsScaleName.isEmpty() ? juce::String (mtsUnnamed) : mtsPrefix + tuningSeparator + s.mtsScaleName;

    // A number outside the known ones reads as the nearest built-in temperament.
    const auto t = s.temperament == MicrotuningManager::scala ? MicrotuningManager::scala
                                                              : juce::jlimit (0, MicrotuningManager::scala - 1, s.temperament);
    // Equal temperament has the same steps from any root, so the root is named only for the
    // others.
    if (t == MicrotuningManager::equalTemperament)
        return temperamentNameList()[t];
    return temperamentNameList()[t] + tuningSeparator + noteNameList()[juce::jlimit (0, lastPitchClass, s.rootNote)];
}

bool VelmoEditor::updateTuningText()
{
    auto text = tuningTextOf (status);
    if (text == statusBar.tuningText)
        return false;
    statusBar.tuningText = std::move (text);
    return true;
}

// Unpacks the two words into note numbers, lowest first: bits 60 and 63 of the first and bit 3 of
// the second give 60, 63 and 67. Once maxNamedNotes is reached, the higher notes are left out.
std::vector<int> VelmoEditor::heldNoteList (const std::uint64_t (&held)[2])
{
    std::vector<int> notes;
    for (int note = 0; note < 2 * notesPerWord && static_cast<int> (notes.size()) < maxNamedNotes; ++note)
        if (((held[note / notesPerWord] >> (note % notesPerWord)) & 1) != 0)
            notes.push_back (note);
    return notes;
}

bool VelmoEditor::updateChordText()
{
    // Named only when the set of held notes changes.
    if (status.heldNotes[0] == heldNotes[0] && status.heldNotes[1] == heldNotes[1])
        return false;

    // Remembered before the naming, so a set whose text comes out the same is not named again on
    // the next tick.
    heldNotes[0] = status.heldNotes[0];
    heldNotes[1] = status.heldNotes[1];
    auto text = nameHeldChord (heldNoteList (heldNotes));
    if (text == statusBar.chordText)
        return false;
    statusBar.chordText = std::move (text);
    return true;
}

//==============================================================================
int VelmoEditor::loadPercentOf (float progress)
{
    // A non-finite value has no integer to convert to. Otherwise the added 0.5 rounds: 0.456 gives
    // 46.1, cut to 46.
    if (! std::isfinite (progress))
        return 0;
    return juce::jlimit (0, 100, static_cast<int> (progress * 100.0f + 0.5f));
}

bool VelmoEditor::lacksNewerContent (const juce::File& libraryFolder)
{
    // Without a folder there is nothing to compare, so no update is announced; otherwise a single
    // absent subfolder is enough.
    if (libraryFolder.getFullPathName().isEmpty() || ! libraryFolder.isDirectory())
        return false;

    for (const auto* folder : newerContentFolders)
        if (! libraryFolder.getChildFile (folder).isDirectory())
            return true;
    return false;
}

void VelmoEditor::pushLibraryStatus()
{
    libraryBanner.setDownloadProgress (static_cast<LibraryDownloader::State> (status.downloadState),
                                       static_cast<LibraryDownloader::Error> (status.downloadError),
                                       status.bytesDone + status.bytesInFlight, status.bytesTotal, status.downloadPercent);
    checkOptionalContent();

    // Loading is tested first, so a library whose sounds are not counted yet is not reported as
    // missing.
    const auto libraryStatus = status.loading           ? LibraryBanner::loading
                               : status.soundCount <= 0 ? LibraryBanner::missing
                                                        : LibraryBanner::ready;
    libraryBanner.setLibraryStatus (libraryStatus, loadPercentOf (status.loadProgress));
    libraryBanner.setLibraryFolderUnsaved (status.libraryFolderUnsaved);
    settingsSheet.setLibraryFolderUnsaved (status.libraryFolderUnsaved);
    // Also here: a window or the drawer still fading out uncovers the face when it has gone.
    libraryBanner.setCovered (isFaceCovered());
}

bool VelmoEditor::isFaceCovered() const
{
    return settingsOpen || face.isOverlayActive() || face.workbench.isVisible() || face.response.isVisible()
           || face.finish.isVisible() || face.drawer.isVisible();
}

void VelmoEditor::checkOptionalContent()
{
    // Once after each completed load, on the saved library folder (not one a search found).
    const auto libraryReady = status.soundCount > 0 && ! status.loading;
    // Loading or an empty library withdraws the notice once and arms the check again. The folder
    // tests therefore touch the disk once per completed load and not on every tick.
    if (! libraryReady)
    {
        if (contentChecked)
            libraryBanner.setUpdateAvailable (false);
        contentChecked = false;
        return;
    }

    if (contentChecked)
        return;

    contentChecked = true;
    libraryBanner.setUpdateAvailable (lacksNewerContent (juce::File (status.libraryPath)));
}

//==============================================================================
void VelmoEditor::parentHierarchyChanged() {}

void VelmoEditor::paint (juce::Graphics& g)
{
    // The design space is opaque: only the whole pixels it leaves uncovered show the backdrop.
    const auto designSpace = getLocalArea (&contentHolder, contentHolder.getLocalBounds().toFloat());
    // The edges are rounded inward: with a right edge at 900.4 the excluded area ends at 900, and
    // the partly covered column beyond it still gets the backdrop.
    g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::ceil (designSpace.getX())),
                                                                   static_cast<int> (std::ceil (designSpace.getY())),
                                                                   static_cast<int> (std::floor (designSpace.getRight())),
                                                                   static_cast<int> (std::floor (designSpace.getBottom()))));
    g.fillAll (HousePalette::colourOf (HousePalette::Role::backdrop));
}

void VelmoEditor::resized()
{
    // The framework may lay out an editor of no width on its way to its size; the scale needs one.
    if (getWidth() > 0)
        contentHolder.setTransform (juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (designWidth)));
    // From here on the bounds of the holder's children are in design units; the transform maps
    // them to the window.
    contentHolder.setBounds (0, 0, designWidth, designHeight);
    panelBackground.setBounds (0, 0, designWidth, designHeight);

    keyboard.setVisible (keyboardShown);
    int bandTop = bandTopWithoutKeys;
    if (keyboardShown)
    {
        keyboard.setBounds (keyboardX, keyboardY, keyboardWidth, keyboardHeight);
        keyboard.useEditorSettings();
        bandTop = bandTopWithKeys;
    }
    else
    {
        keyboard.setBounds ({});
    }

    keysButton.setBounds (keysButtonPlace.at (bandTop));
    settingsButton.setBounds (settingsButtonPlace.at (bandTop));
    statusBar.setBounds (statusBarPlace.at (bandTop));
    // The face ends at the band's top and the scrim starts there, so together they cover the full
    // design height whether the keys are shown or not.
    face.setBounds (0, 0, designWidth, bandTop);
    bottomScrim.setBounds (0, bandTop, designWidth, designHeight - bandTop);
    libraryBanner.setBounds (bannerPlace.at (bandTop));
    // The sheet gets bounds only while it is open, which is why toggleSettings() sets its flag
    // before it calls here.
    if (settingsOpen)
        settingsSheet.setBounds (0, 0, designWidth, designHeight);
    grainOverlay.setBounds (0, 0, designWidth, designHeight);

    if (introSplash != nullptr)
        introSplash->setBounds (getLocalBounds());
}

bool VelmoEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Command means the Cmd key on macOS and Ctrl elsewhere. Without it the key is left for others
    // to handle.
    if (! mods.isCommandDown())
        return false;

    // Lower-cased so that a letter matches whichever case its key code comes in; Shift is read
    // from the modifiers instead, where it turns undo into redo.
    const auto code = juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (key.getKeyCode()));
    if (code == settingsKey)
    {
        toggleSettings();
        return true;
    }
    if (code == saveKey)
    {
        auto& presets = *velmoProcessor.presetManager;
        MomentSaveCheck::save (&face, presets, presets.getCurrentName(), {});
        return true;
    }
    if (code == undoKey)
    {
        if (mods.isShiftDown())
            ParameterHistory::redo (velmoProcessor.parameters);
        else
            ParameterHistory::undo (velmoProcessor.parameters);
        return true;
    }
    return false;
}

//==============================================================================
void VelmoEditor::toggleSettings()
{
    settingsOpen = ! settingsOpen;

    if (settingsOpen)
    {
        // Lays the sheet out before it becomes visible, so that it does not first appear with its
        // old bounds.
        resized();
        face.cancelPendingOverlay();
        face.stopFaceAnimations();
    }

    // The closing sheet hands the focus to the editor, not to whatever the framework would pick
    // next (a window still fading out); the open overlay takes it below.
    if (! settingsOpen && settingsSheet.hasKeyboardFocus (true) && isShowing())
        grabKeyboardFocus();
    settingsSheet.setVisible (settingsOpen);
    if (settingsOpen)
    {
        settingsSheet.setWantsKeyboardFocus (true);
        // JUCE gives the keyboard focus only to a component that is on screen, hence the test.
        if (settingsSheet.isShowing())
            settingsSheet.grabKeyboardFocus();
    }
    settingsSheet.toFront (false);
    settingsButton.setToggleState (settingsOpen, juce::dontSendNotification);
    face.setVisible (true);

    // The scrim follows at once: gone under the sheet, back at full strength when it closes.
    const bool overlayOnFace = face.isVisible() && face.isOverlayActive();
    bottomScrim.shown = overlayOnFace && ! settingsOpen;
    setScrimInstantly (bottomScrim.shown ? 1.0f : 0.0f);
    bottomScrim.setVisible (bottomScrim.shown);

    // This and the banner's cover read settingsOpen and the face's visibility, so they follow once
    // both are settled.
    updateGrainPause();
    libraryBanner.setCovered (isFaceCovered());

    if (! settingsOpen && face.isVisible())
    {
        focusOpenOverlay();
        face.updateGlints();
    }

    // The sheet was raised to the front above, which put it over the grain; the grain goes back on
    // top, without taking the focus.
    grainOverlay.toFront (false);
    resized();
}

void VelmoEditor::focusOpenOverlay()
{
    if (! face.isShowing())
        return;

    if (auto* overlay = face.overlayHoldingFocus())
        overlay->grabKeyboardFocus();
}

void VelmoEditor::takeFocusBackFromDialog()
{
    if (! isShowing())
        return;

    // The sheet comes first because it covers the face and its overlays, then an overlay that
    // holds the focus. The editor itself is the last choice, which keeps the shortcuts working.
    if (settingsOpen)
        settingsSheet.grabKeyboardFocus();
    else if (face.isShowing() && face.overlayHoldingFocus() != nullptr)
        focusOpenOverlay();
    else
        grabKeyboardFocus();
}

void VelmoEditor::setScrimInstantly (float value)
{
    bottomScrim.fade.snapTo (value);
}

void VelmoEditor::updateGrainPause()
{
    // The grain rests while the sheet or an overlay is open.
    const bool hold = face.isVisible() && (settingsOpen || face.isOverlayActive());
    // An unchanged state leaves the timer alone, since starting it again would restart its
    // interval.
    if (hold == grainOverlay.paused)
        return;

    grainOverlay.paused = hold;
    if (hold)
        grainOverlay.stopTimer();
    else
        grainOverlay.startTimer (FilmGrainOverlay::frameIntervalMs);
}

void VelmoEditor::overlayChanged (bool overlayActive)
{
    auto& fade = bottomScrim.fade;
    // On the way in the scrim must be visible before its fade starts. On the way out it stays
    // visible, and the fade's callback hides it near 0; `shown` has to be false by then for that
    // to happen.
    if (overlayActive && face.isVisible())
    {
        bottomScrim.shown = true;
        bottomScrim.setVisible (true);
        fade.durationMs = BottomBandScrim::fadeInMs;
    }
    else
    {
        bottomScrim.shown = false;
        fade.durationMs = BottomBandScrim::fadeOutMs;
    }
    fade.animateTo (bottomScrim.shown ? 1.0f : 0.0f);
    updateGrainPause();
    libraryBanner.setCovered (isFaceCovered());
}

void VelmoEditor::toggleKeyboard()
{
    // Flipped before resized(), which reads it to place the keys and to move the band, the face
    // and the scrim to match.
    keyboardShown = ! keyboardShown;
    keysButton.setToggleState (keyboardShown, juce::dontSendNotification);
    resized();
    repaint();
}
