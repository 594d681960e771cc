#include "config/config_catalogue.h"

#include <string.h>

#include "config/config_records.h"
#include "config/config_store.h"
#include "config/rename_list.h"

namespace {

constexpr CONFIGSECTIONKIND L = CONFIGSECTION_LAUNCHER;
constexpr CONFIGSECTIONKIND B = CONFIGSECTION_BUTTON;
constexpr CONFIGSECTIONKIND W = CONFIGSECTION_BROWSER;
constexpr CONFIGSECTIONKIND P = CONFIGSECTION_PATCHER;

constexpr CONFIGVALUETYPE TEXT = CONFIGVALUE_TEXT;
constexpr CONFIGVALUETYPE TEXTREF = CONFIGVALUE_TEXTREF;
constexpr CONFIGVALUETYPE NUMBER = CONFIGVALUE_NUMBER;
constexpr CONFIGVALUETYPE BOOLEAN = CONFIGVALUE_BOOLEAN;
constexpr CONFIGVALUETYPE COLOR = CONFIGVALUE_COLOR;
constexpr CONFIGVALUETYPE LIST = CONFIGVALUE_LIST;

constexpr uint32_t WB = CONFIGKEY_WRITTEN_BACK;
constexpr uint32_t USER = CONFIGKEY_USER_ONLY;
constexpr uint32_t BUILTIN = CONFIGKEY_BUILT_IN_ONLY;

const CONFIGKEYINFO kCatalogue[] = {
    // Start-up and single instance.
    {L, "ConfigIsReady", BOOLEAN, "0", 0, "must be 1, else the launcher stops with \"Configuration is not ready.\"",
     "ConfigIsReady=1",
     "Any value but 0 counts. Without it the launcher shows message 1043 and ends, so a configuration is never "
     "shipped half made; `brand` refuses a configuration without it."},
    {L, "ConfigID", TEXT, "", 0, "names this configuration; with \"CheckSavePassword\" the saved password is kept under it",
     "ConfigID=MyGame",
     "The password is kept in the Windows Credential Manager as the generic credential `Noxtel/RV_Loriat_` followed "
     "by this text; without a \"ConfigID\" no password is saved. Give every game its own: launchers with the same "
     "\"ConfigID\" share the saved password."},
    {L, "SecondInstance", BOOLEAN, "0", 0, "allow more than one running launcher from the same file",
     "SecondInstance=1",
     "0: while a launcher runs, a second start of the same file (the same path) ends at once without a message; "
     "copies in other folders run side by side either way."},
    {L, "DevMode", NUMBER, "0", 0,
     "developer mode: 1730526148 turns it on, 1852037419 also opens the configuration dump at start",
     "DevMode=1730526148",
     "Any other value leaves it off. Developer mode adds a menu on a right click on the window (the bar's states, a "
     "status text), reports failures in more detail (1045 instead of 1049, 1047, the runes of 1051, why a skin image "
     "is not used) and shows the signing key's fingerprint in the About box. 1852037419 also writes the configuration "
     "as the launcher read it (keys beginning with `_` left out) to a temporary file and opens it. Turn it on in one "
     "player's user file for a support case: `brand` refuses a built-in configuration that turns it on."},
    {L, "PolicyNoUserConfigList", LIST, "", 0, "keys of [Loriat] that the player's user file may not set",
     "PolicyNoUserConfigList=PolicyNoUserConfigList;ConfigIsReady;SecondInstance",
     "Names separated by `;`, letter case aside, without blanks. The list is read from the built-in configuration; "
     "the user file's values of the keys it names are dropped as the file is read. Keys beginning with `_` and the "
     "keys of the other sections cannot be protected; \"PatchSignatureKey\" is protected always."},
    {L, "PatchSignatureKey", TEXT, "", BUILTIN,
     "the operator's ECDSA P-256 public key (base64 of its DER form): patches must carry its signed sums",
     "PatchSignatureKey=MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEW+RRx4HFTFWxskt6N2JOCzwdpIarWK42LoUYeBT41HMOeQkKhTJy"
     "eMSrHFMbVTHxDpv9INqFOrFaPswJX7HxuQ==",
     "`tovanel-tool keygen` makes the key pair and prints this line. Beside each patch list the server then holds "
     "`LIST.sha256` (the `sha256sum` lines of the list and of every file it names) and `LIST.sha256.sig` (their "
     "signature), which `tovanel-tool sign` writes; a file that is missing, not listed or of another hash fails its "
     "section with \"NAME is not signed by the operator.\" before anything of the section is applied. Set it in the "
     "built-in configuration: the user file never sets it. A value that is not a P-256 public key is refused by "
     "`brand`, and the launcher then patches nothing (message 1101). Empty: patches are not checked."},
    // Login and client start.
    {L, "CheckSave", BOOLEAN, "0", WB, "the \"save login\" check box is ticked; written when the client starts",
     "CheckSave=1",
     "Its value at start ticks the box. When the client starts, the launcher writes the box's state into the user "
     "file: ticked, it keeps the user name (\"UserName\") and, with \"CheckSavePassword\", the password; not ticked, "
     "both are forgotten."},
    {L, "CheckSavePassword", BOOLEAN, "0", 0, "also save the password when the check box is ticked",
     "CheckSavePassword=1",
     "Needs \"ConfigID\". The password is kept in the Windows Credential Manager for the player's Windows account, "
     "never in a file, and fills the password field at the next start."},
    {L, "UserName", TEXT, "", WB, "the saved user name; written when the client starts with the box ticked",
     "UserName=alice",
     "Fills the user-name field at start. The launcher deletes it from the user file when the client starts with the "
     "box not ticked."},
    {L, "UserNameMin", NUMBER, "0", 0, "shortest user name accepted",
     "UserNameMin=4",
     "0: any name, an empty one too. Otherwise an empty field shows message 1007 and a shorter name 1008, and the "
     "client is not started. At most 23 characters of the name are used."},
    {L, "PassWordMin", NUMBER, "0", 0, "shortest password accepted",
     "PassWordMin=4",
     "0: any password, an empty one too. Otherwise an empty field shows message 1009 and a shorter password 1010. At "
     "most 23 characters of the password are used."},
    {L, "HashMD5", BOOLEAN, "0", 0, "send the password as an MD5 digest",
     "HashMD5=1",
     "The client gets the 32 lower-case hexadecimal digits of the MD5 digest of the password (or of "
     "\"HashMD5Salt\" with the password put in) where it would get the password."},
    {L, "HashMD5Salt", TEXT, "", 0, "salt template of the digest; must contain {password}",
     "HashMD5Salt=\\x01{password}",
     "Only with \"HashMD5\" 1. Every `{password}` is replaced by the password before the digest is made; C escapes "
     "(`\\x01`, `\\0`, `\\n`, `\\\\`) give any byte. Without `{password}` the start shows message 1018, with a bad "
     "escape 1019."},
    {L, "MiscInfo", NUMBER, "0", 0, "bit mask of extra login information; bit 0: the network adapter's MAC address",
     "MiscInfo=1",
     "The address of the primary network adapter goes to the client after `-t:` as `mac=` and 12 hexadecimal "
     "digits. The player is asked first (messages 1014 to 1016, No preselected) whenever the value differs from what "
     "they last agreed to (\"_MiscInfoLastAgreed\"); No starts nothing."},
    {L, "_MiscInfoLastAgreed", NUMBER, "0", WB | USER, "the \"MiscInfo\" value the player last agreed to",
     "_MiscInfoLastAgreed=1",
     "Written into the user file when the player agrees. It is read from the user file only: a built-in value is "
     "ignored, and the configuration checks name it."},
    {L, "ExternalArgs", LIST, "", 0, "the launcher's own arguments passed on to the client (texts or positions)",
     "ExternalArgs=-server",
     "Selectors separated by `;`: a number k forwards the launcher's argument k (0 is its own path); a name forwards "
     "the first argument that equals it together with the argument after it. The forwarded arguments come first on "
     "the client's command line. A selector that matches nothing is skipped (message 1051 in developer mode). "
     "Arguments beginning with `-tovanel:` are never forwarded."},
    {L, "AutoEnter", NUMBER, "0", 0,
     "1: start the client after patching; 2: also close after a failure, shown in a box",
     "AutoEnter=1",
     "0: nothing automatic. Any other value presses the button with control ID 1 (normally the start button) once "
     "the patch run completed; 2 in addition shows a patch failure in a message box and closes the launcher."},
    {L, "LaunchMutex", TEXT, "", 0, "name of the mutex held while the client is started",
     "LaunchMutex=MyGameLauncher",
     "A mutex of that name exists from before the client starts until it ends (with action type 6, until it "
     "started), for a client that checks that the launcher started it."},
    {L, "PolicyNoCheckSave", BOOLEAN, "0", 0, "hide the \"save login\" check box",
     "PolicyNoCheckSave=1",
     "Nothing is remembered, and what was saved is forgotten at the next client start."},
    {L, "PolicyNoTrayIcon", BOOLEAN, "0", 0, "no notification-area icon while the client runs",
     "PolicyNoTrayIcon=1",
     "With action type 4 the launcher hides while the client runs; without the icon nothing shows that it waits."},
    {L, "PolicyNoSessionPassword", BOOLEAN, "0", 0, "clear the password field after the client started",
     "PolicyNoSessionPassword=1",
     "The player types the password again for the next start."},
    {L, "PolicyNoCredentials", BOOLEAN, "0", 0, "no login fields; the client gets the forwarded arguments only",
     "PolicyNoCredentials=1",
     "No user-name and password fields and no check box. The client gets the arguments \"ExternalArgs\" forwards and "
     "those of the start button's \"ActionData\", without `-t:`, a password or a user name."},
    {L, "PolicyNoCheckPatchRotten", BOOLEAN, "0", 0, "allow the client to start although patching did not complete",
     "PolicyNoCheckPatchRotten=1",
     "Without it the start button refuses with message 1049 (1045 in developer mode) until every patcher section "
     "finished."},
    // Window, skin and controls.
    {L, "FontFace", TEXT, "", 0, "face of the window font (at most 31 characters; a shipped font's face works)",
     "FontFace=Comfortaa",
     "Empty: the system's message font. A `.ttf` or `.otf` file of the skin folder is built in and installed while "
     "the launcher runs, so the face may be one the player's system lacks; name it as the font names itself (its "
     "family name), not as its file is named."},
    {L, "FontSize", NUMBER, "9", 0, "point size of the window font",
     "FontSize=10",
     "Points at the screen's DPI: 9 points are 12 pixels at 96 DPI and 18 at 144. The launcher sets 9 before it "
     "reads the configuration."},
    {L, "FontSize2", NUMBER, "0", 0, "point size of the status line's font, when it differs from \"FontSize\"",
     "FontSize2=8",
     "The same face as the window font. Equal to \"FontSize\": the status line uses the window font; 0 or missing: "
     "the face at the system's default size."},
    {L, "SkinDirectory", TEXT, "", 0, "folder beside the launcher whose PNG files stand in for missing skin images",
     "SkinDirectory=skin",
     "Images, cursors and sounds the launcher does not carry built in are read from this folder as files named in "
     "lower case (`bgskin.png`, `default.cur`, `click.wav`); empty: the launcher's own folder. A built-in file always "
     "wins."},
    {L, "SkinTransparencyType", NUMBER, "0", 0, "how the skin's transparent parts shape the window",
     "SkinTransparencyType=1",
     "0: pixels of exactly red 255, green 0, blue 255 (magenta) lie outside the shape of the window and of every "
     "button strip; 1: only the pixels whose alpha is 255 lie inside; any other value: whole rectangles."},
    {L, "ShowWindowCaption", BOOLEAN, "0", 0, "keep a normal window caption instead of the skin's shape",
     "ShowWindowCaption=1",
     "A framed window whose inside is the background's size, without the skin's outline."},
    {L, "WindowCornerStyle", BOOLEAN, "0", 0, "ask the system for square window corners",
     "WindowCornerStyle=1",
     "Windows 11 rounds the corners of windows; other systems show no difference."},
    {L, "ButtonHotTrack", BOOLEAN, "0", 0, "button strips carry hover frames",
     "ButtonHotTrack=1",
     "Strips have 5 frames (normal, focused, pressed, hot, hot and focused) instead of 3, and 10 instead of 6 for "
     "two-state buttons; the hover sound plays when the mouse enters a button."},
    {L, "ButtonTransparency", BOOLEAN, "0", 0, "buttons are drawn transparently over the skin",
     "ButtonTransparency=1",
     "Each button is cut to the shape of its strip's frame, by \"SkinTransparencyType\"."},
    {L, "EditBackground", NUMBER, "0", 0, "edit fields: 1 the skin shows through, 2 solid colours, else the system's",
     "EditBackground=2",
     "With 2 the fields are \"EditBackgroundColor\" with text in \"EditForegroundColor\"."},
    {L, "EditBackgroundColor", COLOR, "invalid", 0, "background of the edit fields with \"EditBackground\" 2",
     "EditBackgroundColor=#0b1320",
     "A colour is `#rgb`, `#rrggbb` or `rgb(r, g, b)` (each part 0 to 255, or a percentage such as `50%`); anything "
     "else is invalid, which gives the system's colour."},
    {L, "EditForegroundColor", COLOR, "invalid", 0, "text of the edit fields with \"EditBackground\" 2",
     "EditForegroundColor=#f1faee", ""},
    {L, "EditFrame", BOOLEAN, "0", 0, "remove the border of the edit fields",
     "EditFrame=1", ""},
    {L, "StatusBackground", NUMBER, "0", 0, "status line: 1 the skin shows through, 2 a solid colour, else the system's",
     "StatusBackground=1",
     "With 1 or 2 the text is drawn in \"StatusForegroundColor\"; with 2 on \"StatusBackgroundColor\"."},
    {L, "StatusBackgroundColor", COLOR, "invalid", 0, "background of the status line with \"StatusBackground\" 2",
     "StatusBackgroundColor=#0b1320", ""},
    {L, "StatusForegroundColor", COLOR, "invalid", 0, "text of the status line with \"StatusBackground\" 1 or 2",
     "StatusForegroundColor=#f1faee", ""},
    {L, "StatusTextAlign", NUMBER, "0", 0, "status text: 1 left, 2 right, else centred",
     "StatusTextAlign=1",
     "A text too long for the line is shortened; its tooltip and a screen reader get it whole."},
    {L, "ProgressValueMode", NUMBER, "0", 0, "what the bar follows: 0 the current download, 1 the whole run",
     "ProgressValueMode=1",
     "0: the bar shows the file being downloaded and the taskbar button the whole run; 1: both show the whole run; "
     "any other value: the bar does not follow the run. Failures show on both."},
    {L, "ProgressCenterMode", NUMBER, "0", 0, "how the fill image is drawn: 0 cut, 1 slid in, 2 stretched, 3 repeated, 4 a pie",
     "ProgressCenterMode=3",
     "The fill (`progresscenter.png`) covers the width the percentage gives, between the caps: 0 the left part of "
     "the image (which must be as wide as the bar between the caps), 1 its right part sliding in from the left, 2 "
     "the image stretched, 3 the image repeated side by side, 4 the whole image shown in a sector of a circle that "
     "grows with the percentage (\"ProgressCenterModeOrigin\", \"ProgressCenterModeDeadArea\")."},
    {L, "ProgressCenterModeOrigin", NUMBER, "0", 0, "mode 4: where the pie starts, in degrees from 3 o'clock",
     "ProgressCenterModeOrigin=90",
     "A positive angle is counted counter-clockwise and the pie grows counter-clockwise (90: from 12 o'clock); a "
     "negative one is counted clockwise and the pie grows clockwise (-270: from 12 o'clock, clockwise)."},
    {L, "ProgressCenterModeDeadArea", NUMBER, "0", 0, "mode 4: degrees of the circle left out at the origin",
     "ProgressCenterModeDeadArea=60",
     "Half of it lies on each side of the origin; the full bar fills 360 degrees less this."},
    // Repair of the installation: all four, or no repair.
    {L, "RepairSite", LIST, "", 0, "host[:port] of the repair server, \";\" before each mirror (as \"WebSite\")",
     "RepairSite=files.mygame.example;mirror.mygame.example",
     "The manifest comes from the first host, the files from a host chosen at random among it and at most two "
     "mirrors. The four Repair keys are set together, or none: without them there is no repair (`brand` refuses a "
     "part of them). The server must answer range requests (nginx and Apache do); redirects are followed as for "
     "patches."},
    {L, "RepairProt", TEXT, "", 0, "\"http\" or \"https\" for the repair server (as \"WebProt\")",
     "RepairProt=https", "Lower case; anything else is refused."},
    {L, "RepairManifest", TEXT, "", 0, "URL path of the repair manifest (tovanel-tool manifest), beginning with /",
     "RepairManifest=/repair/manifest.gz",
     "Made by `tovanel-tool manifest GAMEDIR OUT --config CONFIG` from a reference installation, a game folder as "
     "players have it after the last patch; make it again whenever the patches change that folder."},
    {L, "RepairPath", TEXT, "", 0, "URL folder of the reference installation, beginning and ending with /",
     "RepairPath=/repair/game/",
     "The reference installation's files lie below it as they lie below the game folder. A damaged file is fetched "
     "whole, a damaged GRF entry from the reference archive with a range request."},
    {L, "PlainDownloadText", BOOLEAN, "0", 0,
     "1: a download shows the plain \"name - done/total\" bytes instead of sizes, rate and time left",
     "PlainDownloadText=1",
     "Otherwise the status line shows `maps.zip - 12.3 of 480.0 MB, 8.1 MB/s, 4 min 55 s left` in the player's "
     "language, with `(resumed)` when the download went on from an earlier run; `tovanel-tool patch` prints the "
     "same."},
    {L, "MediaBackground", TEXT, "", 0, "video or sound file played behind the controls (or a built-in clip)",
     "MediaBackground=intro.mp4",
     "Looked up as a built-in clip of that name first (`brand` builds in the skin folder's file of that name), else "
     "as a file of the game folder. It plays looping, stretched over the whole window behind every control; MP4 "
     "(H.264), WMV, AVI and MP3 are safe choices. A file that cannot be played is left out (message 1047 in "
     "developer mode)."},
    {L, "MediaBackgroundFlags", NUMBER, "0", 0,
     "1: do not start by itself; 2: play on while minimised; 4: pause while inactive",
     "MediaBackgroundFlags=6",
     "The values add up: 6 plays on while minimised and pauses while another window is active. With 1, a button of "
     "action type 7 or 11 starts it."},
    {L, "MediaForegroundFlags", NUMBER, "0", 0, "bit 0: a closing button's click sound plays to its end first",
     "MediaForegroundFlags=1", "Otherwise a button that closes the launcher cuts its click sound short."},
    {L, "MediaForegroundMute", BOOLEAN, "0", WB, "button sounds muted; written when the player toggles it",
     "MediaForegroundMute=1", "A button of action type 12 toggles it; the choice is kept in the user file."},
    // Places of the fixed controls (the progress bar's size comes from the skin).
    {L, "IDC_USERNAME.X", NUMBER, "0", 0, "left of the user-name field", "IDC_USERNAME.X=400", ""},
    {L, "IDC_USERNAME.Y", NUMBER, "0", 0, "top of the user-name field", "IDC_USERNAME.Y=196", ""},
    {L, "IDC_USERNAME.W", NUMBER, "0", 0, "width of the user-name field", "IDC_USERNAME.W=200", ""},
    {L, "IDC_USERNAME.H", NUMBER, "0", 0, "height of the user-name field", "IDC_USERNAME.H=22", ""},
    {L, "IDC_PASSWORD.X", NUMBER, "0", 0, "left of the password field", "IDC_PASSWORD.X=400", ""},
    {L, "IDC_PASSWORD.Y", NUMBER, "0", 0, "top of the password field", "IDC_PASSWORD.Y=230", ""},
    {L, "IDC_PASSWORD.W", NUMBER, "0", 0, "width of the password field", "IDC_PASSWORD.W=200", ""},
    {L, "IDC_PASSWORD.H", NUMBER, "0", 0, "height of the password field", "IDC_PASSWORD.H=22", ""},
    {L, "IDC_CHECKSAVE.X", NUMBER, "0", 0, "left of the \"save login\" check box", "IDC_CHECKSAVE.X=400", ""},
    {L, "IDC_CHECKSAVE.Y", NUMBER, "0", 0, "top of the \"save login\" check box", "IDC_CHECKSAVE.Y=262", ""},
    {L, "IDC_CHECKSAVE.W", NUMBER, "0", 0, "width of the \"save login\" check box", "IDC_CHECKSAVE.W=120",
     "A strip `checksave.png` gives the size of its frame instead."},
    {L, "IDC_CHECKSAVE.H", NUMBER, "0", 0, "height of the \"save login\" check box", "IDC_CHECKSAVE.H=20",
     "A strip `checksave.png` gives the size of its frame instead."},
    {L, "IDC_CHECKSAVE.DisplayName", TEXTREF, "", 0, "label of the \"save login\" check box",
     "IDC_CHECKSAVE.DisplayName=#103",
     "Drawn beside a check box that has no strip `checksave.png`, and what a screen reader calls the box. Empty in a "
     "window without a skin: string 103 (Save)."},
    {L, "IDC_USERNAME.DisplayName", TEXTREF, "#1130", 0,
     "what a screen reader calls the user-name field (the label the skin shows beside it)",
     "IDC_USERNAME.DisplayName=Account",
     "The field shows no label itself: the skin's image does, and this text says the same to a screen reader. Empty, "
     "or a string the table lacks: string 1130 (Account name) in the player's language. `brand` refuses `#` without a "
     "decimal number after it."},
    {L, "IDC_PASSWORD.DisplayName", TEXTREF, "#1131", 0,
     "what a screen reader calls the password field (the label the skin shows beside it)",
     "IDC_PASSWORD.DisplayName=Password",
     "Empty, or a string the table lacks: string 1131 (Password) in the player's language. The password itself is "
     "never read out. `brand` refuses `#` without a decimal number after it."},
    {L, "IDC_STATUSBAR.X", NUMBER, "0", 0, "left of the status line", "IDC_STATUSBAR.X=20", ""},
    {L, "IDC_STATUSBAR.Y", NUMBER, "0", 0, "top of the status line", "IDC_STATUSBAR.Y=346", ""},
    {L, "IDC_STATUSBAR.W", NUMBER, "0", 0, "width of the status line", "IDC_STATUSBAR.W=600", ""},
    {L, "IDC_STATUSBAR.H", NUMBER, "0", 0, "height of the status line", "IDC_STATUSBAR.H=18", ""},
    {L, "IDC_PROGRESSBAR.X", NUMBER, "0", 0, "left of the progress bar", "IDC_PROGRESSBAR.X=20",
     "Its size is the size of `progressbg.png`."},
    {L, "IDC_PROGRESSBAR.Y", NUMBER, "0", 0, "top of the progress bar", "IDC_PROGRESSBAR.Y=370", ""},
    // A skinned button.
    {B, "X", NUMBER, "0", 0, "left of the button", "X=400", ""},
    {B, "Y", NUMBER, "0", 0, "top of the button", "Y=292", ""},
    {B, "W", NUMBER, "0", 0, "width of the button (its skin strip's frame when it has one)", "W=200", ""},
    {B, "H", NUMBER, "0", 0, "height of the button (its skin strip's frame when it has one)", "H=34", ""},
    {B, "ActionType", NUMBER, "0", 0, "what a click does (0 opens \"ActionData\", 4 starts the client, ...)",
     "ActionType=4",
     "0 opens \"ActionData\" through the shell; 1 the same, then closes the launcher; 2 closes; 3 shows "
     "\"ActionData\" in a message box; 4 starts the game client and waits for it, hidden; 5 minimises; 6 starts the "
     "client and closes; 7 plays and 8 pauses the background media; 9 puts a shortcut on the desktop; 10 (and any "
     "unknown value) does nothing; 11 background media and 12 button sounds on or off, 13 a switch kept by the "
     "program \"ActionData\", 14 shows or hides the buttons \"ActionData\" names (two-state buttons); 16 verifies "
     "and repairs the installation (with the four Repair keys). 15 is the check box's own."},
    {B, "DisplayName", TEXTREF, "", 0, "caption and tooltip", "DisplayName=#1005",
     "The system draws it on a button without a skin strip; with a strip only the tooltip shows it. A screen reader "
     "names the button by it."},
    {B, "ActionData", TEXTREF, "", 0, "the action's argument (an address, a program, ...)",
     "ActionData=game.exe -server 1",
     "Types 0, 1 and 13: a file, web address or program and its arguments; 4 and 6: the game client beside the "
     "launcher and the arguments it gets after the login; 3: the message, with C escapes; 9: `displayname=NAME`, "
     "percent-encoded; 14: the names of the group's buttons, separated by `;`. A file with blanks is written in "
     "double quotes."},
    {B, "ActionHandler", TEXT, "", 0, "file class that opens \"ActionData\"",
     "ActionHandler=.html",
     "For types 0, 1 and 13: a file class, or an extension such as `.html` whose registered class is used; empty: "
     "the shell decides by the file."},
    // A browser pane.
    {W, "X", NUMBER, "0", 0, "left of the pane", "X=20", ""},
    {W, "Y", NUMBER, "0", 0, "top of the pane", "Y=60", ""},
    {W, "W", NUMBER, "0", 0, "width of the pane", "W=360", ""},
    {W, "H", NUMBER, "0", 0, "height of the pane", "H=270", ""},
    {W, "Url", TEXTREF, "", 0, "the page: http:, https:, res: of the launcher, or a file of the game folder",
     "Url=res://mygame.exe/NEWS.HTML",
     "A res: address names the launcher's file as the player has it (`res://mygame.exe/NEWS.HTML` shows `news.html` "
     "of the skin folder), so renaming the launcher breaks it. Anything that is not http:, https: or res: in small "
     "letters is a file path relative to the game folder. `brand` refuses a res: address of another file or of a "
     "page the skin folder lacks, and `HTTP:` or `RES:` in capitals. Links open in the player's browser."},
    // A patch source.
    {P, "InfFile", TEXT, "", 0, "the patch-state file in the game folder",
     "InfFile=mygame.inf",
     "Its first 4 bytes hold the number of the last patch applied (unsigned, little-endian). A file of the game "
     "folder itself, without `\\` or `/`. It must exist before the first run: ship it with 4 zero bytes, or run the "
     "launcher once with `-tovanel:firstrun`. Every section needs its own."},
    {P, "PakFile", TEXT, "", 0, "the GRF archive that GRF patches are merged into",
     "PakFile=data.grf?upgrade=1",
     "A file of the game folder itself, optionally followed by `?` and options joined by `&`: `upgrade=1` lets the "
     "archive's version change (0x1xx to 0x200, and 0x300 beyond 4 GiB); `zlibdll=NAME.dll`, `zlcname=` and "
     "`zluname=` compress through the routines of another library. The first GRF patch creates a missing archive. A "
     "plain file of that name replaces it only when it opens as a GRF archive."},
    {P, "WebList", TEXT, "", 0, "the patch list's name below \"WebPath\"",
     "WebList=patchlist.txt",
     "Fetched from the first host of \"WebSite\"; it must not begin with `\\` or `/`, and a list larger than 4 MiB is "
     "refused. With \"PatchSignatureKey\" its signed sums lie beside it."},
    {P, "WebPath", TEXT, "", 0, "the server's folder of the patch list and the patches",
     "WebPath=/patch/",
     "Ends with `/`; empty or without it the launcher refuses the section (\"Patcher WebPath must end in slash "
     "(/).\"). The patch list names its files below it."},
    {P, "WebSite", LIST, "", 0, "host (and port), or \";\"-separated mirrors",
     "WebSite=patch.mygame.example;m1.mygame.example:8443",
     "The patch list (and its signed sums) comes from the first host; each patch file from a host chosen at random "
     "among the first and up to two mirrors (later hosts are ignored, empty entries skipped). Every mirror must hold "
     "every file of the list, byte for byte."},
    {P, "WebProt", TEXT, "", 0, "protocol: http or https",
     "WebProt=https",
     "Lower case; anything else is refused (\"Unsupported patcher WebProt.\"). With https the server's certificate "
     "must be valid for the host."},
    {P, "InfPatchMin", NUMBER, "0", 0, "lowest patch number applied (0: no limit)",
     "InfPatchMin=100",
     "Entries below it are never applied: with \"InfPatchMax\" it splits one list between sections."},
    {P, "InfPatchMax", NUMBER, "0", 0, "highest patch number applied (0: no limit)",
     "InfPatchMax=199",
     "Entries above it wait until the limit is raised."},
    {P, "WebListVer", NUMBER, "0", 0, "format version of the patch list",
     "WebListVer=1",
     "0: the name is the rest of the line, blanks included, without flags; 1: names without blanks, optionally "
     "followed by the flags `stop`, `delete` and `obliterate`; any other value makes every entry an error. "
     "`tovanel-tool sign` needs the same number (`--list-version`)."},
    {P, "WebFlag", NUMBER, "0", 0, "transfer flags; bit 0: accept a response without a length",
     "WebFlag=1",
     "Bit 0 also gives up the check that the whole file arrived: serve static files with a Content-Length instead."},
    {P, "TryNext", BOOLEAN, "0", 0, "the next patcher section is this one's fallback",
     "TryNext=1",
     "Sections with \"TryNext\" 1, ended by one without it, are a chain of alternatives: the first that succeeds ends "
     "it, a failure hands over to the next, and only the last one's failure ends the run."},
};

// Every key of the rename list: the key is the file, the value its new name.
const CONFIGKEYINFO kRenameListInfo = {
    CONFIGSECTION_RENAMELIST, "(any)", TEXT, "", 0,
    "an existing file's name; the value is its new name, applied after patching",
    "oldname.dll=newname.dll",
    "Both names relative to the game folder. After the patcher sections (unless a failure ended the run) each "
    "existing file is moved to its new name, replacing a file of that name. A name that begins with `\\`, holds `:` "
    "or a `..` step is skipped, and so is a missing file; failures are ignored. The list runs after every run, so an "
    "entry must be harmless once the old file is gone."};

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Optimal string alignment distance, letter case aside, capped: key names are short.
size_t Distance(const char* a, const char* b) {
  constexpr size_t kMax = 48;
  size_t n = strlen(a), m = strlen(b);
  if (n >= kMax || m >= kMax) return kMax;
  size_t d[kMax + 1][kMax + 1];
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      size_t best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (d[i - 1][j - 1] + cost < best) best = d[i - 1][j - 1] + cost;
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]) &&
          d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  }
  return d[n][m];
}

}  // namespace

const CONFIGKEYINFO* ConfigKeyCatalogue(size_t* count) {
  *count = sizeof(kCatalogue) / sizeof(kCatalogue[0]);
  return kCatalogue;
}

const CONFIGKEYINFO* ConfigRenameListInfo() { return &kRenameListInfo; }

const CONFIGKEYINFO* FindConfigKeyInfo(CONFIGSECTIONKIND section, const char* key) {
  for (const CONFIGKEYINFO& info : kCatalogue)
    if (info.section == section && ConfigNamesEqual(info.name, key)) return &info;
  return nullptr;
}

bool ConfigSectionKindOf(const char* section, CONFIGSECTIONKIND* kind) {
  struct ITEMKIND {
    const char* prefix;
    CONFIGSECTIONKIND kind;
  } items[] = {{kButtonsPrefix, CONFIGSECTION_BUTTON},
               {kBrowsersPrefix, CONFIGSECTION_BROWSER},
               {kPatchersPrefix, CONFIGSECTION_PATCHER}};
  if (ConfigNamesEqual(section, "Loriat")) {
    *kind = CONFIGSECTION_LAUNCHER;
    return true;
  }
  if (ConfigNamesEqual(section, kPatchRenameSection)) {
    *kind = CONFIGSECTION_RENAMELIST;
    return true;
  }
  for (const ITEMKIND& item : items) {
    if (StartsWith(section, item.prefix) && section[strlen(item.prefix)] != '\0') {
      *kind = item.kind;
      return true;
    }
  }
  return false;
}

const char* ConfigSectionKindText(CONFIGSECTIONKIND kind) {
  switch (kind) {
    case CONFIGSECTION_LAUNCHER: return "[Loriat]";
    case CONFIGSECTION_BUTTON: return "[Loriat.Buttons.NAME]";
    case CONFIGSECTION_BROWSER: return "[Loriat.Browsers.NAME]";
    case CONFIGSECTION_PATCHER: return "[Loriat.Patchers.NAME]";
    case CONFIGSECTION_RENAMELIST: return "[Loriat.PatchRenameList]";
  }
  return "";
}

const char* ConfigValueTypeText(CONFIGVALUETYPE type) {
  switch (type) {
    case CONFIGVALUE_TEXT: return "text";
    case CONFIGVALUE_TEXTREF: return "text or #ID";
    case CONFIGVALUE_NUMBER: return "number";
    case CONFIGVALUE_BOOLEAN: return "boolean";
    case CONFIGVALUE_COLOR: return "colour";
    case CONFIGVALUE_LIST: return "list";
  }
  return "";
}

const CONFIGKEYINFO* SuggestConfigKey(CONFIGSECTIONKIND section, const char* key) {
  const CONFIGKEYINFO* best = nullptr;
  size_t bestDistance = 3;
  for (const CONFIGKEYINFO& info : kCatalogue) {
    if (info.section != section) continue;
    size_t distance = Distance(key, info.name);
    // A one-letter key ("X") is two letters from every other one-letter key.
    if (distance >= bestDistance || distance >= strlen(info.name)) continue;
    best = &info;
    bestDistance = distance;
  }
  return best;
}
