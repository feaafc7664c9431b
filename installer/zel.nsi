; The client's installer: a per-user install into "Zel_Live_Client" under the
; desktop user's local application-data folder (asked of the shellpath
; plug-in, so an installer started with other credentials still finds it).
; "silenceInstall" runs it without any page or question, as the client's
; silent updates start it. The running client that starts it is never asked
; to end and nothing it uses is replaced under it: the new version is written
; whole into "pending" in the install folder, with the marker "pending\ready"
; last, and the new launcher (pending\launcher.exe, launcher/pendingupdate.h)
; puts it in place at once when the client does not run, or at the client's
; next start. A cut install leaves no marker, so the old version stays whole.
; Built by installer/CMakeLists.txt:
;   makensis -DVERSION=<major.minor.patch> -DPRODUCT_NAME=<name> -DOUT_FILE=<exe>
;            -DPUBLISHER=<owner> -DPUBLISHER_TEXT=<owner> -DHOMEPAGE=<url>
;            -DRESOURCES=<cmake/win32>
;            -DPLUGIN_DIR=<folder of shellpath.dll> -DFILES=<files.nsh>
;            [-DDESCRIBE=<zel-pe-description>]
;            [-DSIGN_SCRIPT=<signing.cmake> -DCMAKE=<cmake>] zel.nsi
; PUBLISHER is the owner as written into the registry ("$" doubled),
; PUBLISHER_TEXT as the version resource takes it; both with '"' as '$\"'.
; Interactive, it speaks Simplified Chinese on a Chinese system whose code
; page is 936 and English everywhere else (an ANSI installer shows the
; Chinese texts right only with that code page).
; FILES, generated from the staged folder, defines the macros ZelInstallFiles,
; ZelRemoveFiles and ZelWriteRecord: the uninstaller removes exactly what was
; installed, and the record "Zel_files.txt" tells the launcher which files
; are the old version's when a new one moves in (what it no longer ships goes
; with them).
;
; Exit codes: 0 installed (in place, or waiting in "pending" for the next
; start); 2 cancelled by the user; 3 no usable folder; 5 the files could not
; be written (a full disk). A failed silent update leaves FAILURE_NAME below
; in the data folder's "update" folder, which the client reads at its start;
; the uninstaller ends with 4 while the client runs.

; The plug-in speaks the ANSI form of the plug-in interface.
Unicode false
; Per user: no elevation, so starting it never raises a prompt.
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "${FILES}"
!addplugindir "${PLUGIN_DIR}"

!define INSTALL_FOLDER "Zel_Live_Client"
!define RECORD_NAME "Zel_files.txt"
!define FAILURE_NAME "update_failed.txt"
!define PENDING_FOLDER "pending"
; How long a silent uninstall waits for the client to end (half seconds).
!define CLIENT_WAIT_STEPS 60
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${INSTALL_FOLDER}"

; The uninstaller carries the installer's version resource: DESCRIBE (the
; build's zel-pe-description) gives it a file description of its own, of
; the same length, before it is signed and packed.
!define FILE_DESCRIPTION "${PRODUCT_NAME} Installer"
!define UNINSTALLER_DESCRIPTION "${PRODUCT_NAME} Uninstall"
; cmd.exe takes away a command's outer quotes.
!ifdef NSIS_WIN32_MAKENSIS
!define ZEL_Q '"'
!else
!define ZEL_Q ''
!endif
!ifdef DESCRIBE
!uninstfinalize '${ZEL_Q}"${DESCRIBE}" "%1" "${FILE_DESCRIPTION}" "${UNINSTALLER_DESCRIPTION}"${ZEL_Q}' = 0
!endif
; Signed when the build has a certificate: SIGN_SCRIPT signs the file that
; CMAKE hands it. The uninstaller is signed as it is packed, so the copy
; that WriteUninstaller puts in place carries the signature.
!ifdef SIGN_SCRIPT
!define ZEL_SIGN '${ZEL_Q}"${CMAKE}" "-DFILE=%1" -P "${SIGN_SCRIPT}"${ZEL_Q}'
!finalize '${ZEL_SIGN}' = 0
!uninstfinalize '${ZEL_SIGN}' = 0
!endif

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\${INSTALL_FOLDER}"
; The product, not the installer system: its name at the foot of the pages,
; its icon and picture; the file list stays hidden.
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
XPStyle on
ManifestDPIAware true

!define MUI_ICON "${RESOURCES}/zel.ico"
!define MUI_UNICON "${RESOURCES}/zel.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${RESOURCES}/installer-side.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${RESOURCES}/installer-side.bmp"
; Where the files go: $INSTDIR\pending until the launcher moves them in.
Var ZelTarget
; "1" when the new version waits for the running client's next start.
Var ZelStaged
Var ZelFinishText
; The launcher finds the installed client, as the shortcuts do.
!define MUI_FINISHPAGE_RUN "$INSTDIR\launcher.exe"
!define MUI_FINISHPAGE_TEXT "$ZelFinishText"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ZelFinishShow
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(ZelUninstallNote)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; English first: the language of every system that is not Chinese.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include /CHARSET=UTF8 "texts.nsh"
!include /CHARSET=UTF8 "folders.nsh"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
!macro ZelVersionKeys LANG
    VIAddVersionKey /LANG=${LANG} "ProductName" "${PRODUCT_NAME}"
    VIAddVersionKey /LANG=${LANG} "CompanyName" "${PUBLISHER_TEXT}"
    VIAddVersionKey /LANG=${LANG} "LegalCopyright" "Copyright (C) ${PUBLISHER_TEXT}"
    VIAddVersionKey /LANG=${LANG} "FileDescription" "${FILE_DESCRIPTION}"
    VIAddVersionKey /LANG=${LANG} "FileVersion" "${VERSION}"
    VIAddVersionKey /LANG=${LANG} "ProductVersion" "${VERSION}"
!macroend
!insertmacro ZelVersionKeys ${LANG_ENGLISH}
!insertmacro ZelVersionKeys ${LANG_SIMPCHINESE}

; Chinese texts only where the ANSI code page can show them: a Chinese
; system with another code page (950, or one set to 1252) gets English.
!macro ZelLanguageFunction PREFIX
Function ${PREFIX}ZelLanguage
    StrCmp $LANGUAGE ${LANG_SIMPCHINESE} 0 done
    System::Call "kernel32::GetACP() i .R0"
    StrCmp $R0 936 done
    StrCpy $LANGUAGE ${LANG_ENGLISH}
done:
FunctionEnd
!macroend
!insertmacro ZelLanguageFunction ""
!insertmacro ZelLanguageFunction "un."

; $R0 a folder; $R1 "1" when it can be used: not empty, nothing lost to the
; code page (Windows writes "?" for it) and there.
!macro ZelUsableFolderFunction PREFIX
Function ${PREFIX}ZelUsableFolder
    StrCpy $R1 0
    StrCmp $R0 "" done
    StrLen $R2 $R0
    StrCpy $R3 0
scan:
    IntCmp $R3 $R2 scanned
    StrCpy $R4 $R0 1 $R3
    ; Byte by byte: an "A" after the byte keeps a lone lead byte of a
    ; double-byte code page from reading as "?" in the comparison.
    StrCmp "$R4A" "?A" done
    IntOp $R3 $R3 + 1
    Goto scan
scanned:
    IfFileExists "$R0\*.*" 0 done
    StrCpy $R1 1
done:
FunctionEnd
!macroend
!insertmacro ZelUsableFolderFunction ""
!insertmacro ZelUsableFolderFunction "un."

; $R1 "1" when the client runs: its program cannot be opened for writing
; (Windows keeps a running image so), or its lock cannot be removed (the
; client holds it open; a stale one goes).
!macro ZelClientRunningFunction PREFIX
!if "${PREFIX}" == "un."
Function ${PREFIX}ZelClientRunning
    StrCpy $R1 1
    IfFileExists "$INSTDIR\Zel.exe" 0 lock
    ClearErrors
    FileOpen $R2 "$INSTDIR\Zel.exe" a
    IfErrors done
    FileClose $R2
lock:
    IfFileExists "$TEMP\zelLock" 0 free
    Delete "$TEMP\zelLock"
    IfFileExists "$TEMP\zelLock" done
free:
    StrCpy $R1 0
done:
FunctionEnd
!endif

!if "${PREFIX}" == "un."
; Returns when the client is not running. Interactive: asks to close it;
; silent: waits a while. Otherwise fails with exit code 4 (2 when the user
; cancels). Only the uninstaller waits: an install never needs the client
; to end.
Function ${PREFIX}ZelWaitForClient
    StrCpy $R5 0
again:
    Call ${PREFIX}ZelClientRunning
    StrCmp $R1 0 done
    IfSilent wait
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(ZelRunning)" IDOK again
    StrCpy $R0 "cancelled: ${PRODUCT_NAME} was running"
    StrCpy $R6 2
    Call ${PREFIX}ZelFail
wait:
    IntCmp $R5 ${CLIENT_WAIT_STEPS} 0 0 timeout
    IntOp $R5 $R5 + 1
    Sleep 500
    Goto again
timeout:
    StrCpy $R0 "$(ZelStillRunning)"
    StrCpy $R6 4
    Call ${PREFIX}ZelFail
done:
FunctionEnd
!endif

; Fails loudly with the text $R0 and the exit code $R6: a box when
; interactive; silent, the marker for the client's next start. Nothing of
; the install is written after this.
Function ${PREFIX}ZelFail
    IfSilent marker
    StrCmp $R6 2 quit
    MessageBox MB_OK|MB_ICONSTOP "$R0"
    Goto quit
marker:
    ; The data folder of the client, where it keeps its downloads.
    shellpath::GetFolderPath 40
    Pop $R0
    StrCpy $R7 "$R0\ZEL\update"
    StrCpy $R0 $R7
    Call ${PREFIX}ZelUsableFolder
    StrCmp $R1 1 write
    ; This account's own profile, by a name the code page holds.
    StrCpy $R0 40
    Call ${PREFIX}ZelOwnFolder
    StrCpy $R0 "$R0\ZEL\update"
    Call ${PREFIX}ZelUsableFolder
    StrCmp $R1 1 write quit
write:
    ClearErrors
    FileOpen $R2 "$R0\${FAILURE_NAME}" w
    IfErrors quit
    FileWrite $R2 "version=${VERSION}$\r$\ncode=$R6$\r$\n"
    FileClose $R2
quit:
    SetErrorLevel $R6
    Quit
FunctionEnd
!macroend
!insertmacro ZelClientRunningFunction ""
!insertmacro ZelClientRunningFunction "un."

; $R0 a base folder; $R1 "1" when "Zel_Live_Client" in it is, or can be
; made, a folder this account writes into.
Function ZelUsableInstallFolder
    Call ZelUsableFolder
    StrCmp $R1 1 0 done
    StrCpy $R1 0
    StrCpy $R3 "$R0\${INSTALL_FOLDER}"
    IfFileExists "$R3\*.*" probe
    ClearErrors
    CreateDirectory $R3
    IfErrors done
probe:
    ClearErrors
    FileOpen $R2 "$R3\zel-write-test.tmp" w
    IfErrors done
    FileClose $R2
    Delete "$R3\zel-write-test.tmp"
    StrCpy $R1 1
done:
FunctionEnd

Function .onInit
    SetShellVarContext current
    Call ZelLanguage
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "silenceInstall" $R1
    IfErrors +2 0
        SetSilent silent

    ; The desktop user's folder (a lossless ANSI name, or its short form);
    ; this account's own when there is no desktop owner to ask.
    shellpath::GetFolderPath 28
    Pop $R0
    Call ZelUsableInstallFolder
    StrCmp $R1 1 found
    StrCpy $R0 ${ZEL_CSIDL_LOCAL_APPDATA}
    Call ZelOwnFolder
    Call ZelUsableInstallFolder
    StrCmp $R1 1 found
    StrCpy $R0 "$(ZelNoFolder)"
    StrCpy $R6 3
    Call ZelFail
found:
    StrCpy $INSTDIR "$R0\${INSTALL_FOLDER}"
    StrCpy $ZelTarget "$INSTDIR\${PENDING_FOLDER}"
    StrCpy $ZelStaged 0
FunctionEnd

; Only files of the new version are written, all into $ZelTarget: nothing
; there is in use. A file that cannot be written (a full disk) ends the
; install; the old version stays as it was.
!macro ZelPut SOURCE NAME
    ClearErrors
    File "/oname=${NAME}" "${SOURCE}"
    IfErrors 0 +2
        Call ZelWriteFailed
!macroend

Function ZelWriteFailed
    RMDir /r "$ZelTarget"
    StrCpy $R0 "$(ZelWriteFailed)"
    StrCpy $R6 5
    Call ZelFail
FunctionEnd

Function ZelFinishShow
    ; Started now, the launcher would only meet the running client.
    StrCmp $ZelStaged 1 0 done
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
done:
FunctionEnd

; $R0 a name from a record: "1" in $R1 when it is a plain relative path
; (no drive, no root, no way up), so that a damaged record cannot reach
; outside the install folder.
!macro ZelRecordNameFunction PREFIX
Function ${PREFIX}ZelRecordName
    StrCpy $R1 0
    StrCmp $R0 "" done
    StrCpy $R2 $R0 1
    StrCmp $R2 "\" done
    StrCmp $R2 "/" done
    StrLen $R2 $R0
    StrCpy $R3 0
scan:
    IntCmp $R3 $R2 scanned
    StrCpy $R4 $R0 1 $R3
    StrCmp "$R4A" ":A" done
    StrCpy $R4 $R0 2 $R3
    StrCmp "$R4A" "..A" done
    IntOp $R3 $R3 + 1
    Goto scan
scanned:
    StrCpy $R1 1
done:
FunctionEnd

; Removes the file $R0 of the record and, when empty, its folders.
Function ${PREFIX}ZelRemoveRecorded
    Delete "$INSTDIR\$R0"
    Delete "$INSTDIR\$R0.old"
    StrCpy $R2 "$INSTDIR\$R0"
up:
    ${GetParent} $R2 $R2
    StrCmp $R2 $INSTDIR done
    StrLen $R3 $R2
    StrLen $R4 $INSTDIR
    IntCmp $R3 $R4 done done
    RMDir $R2
    Goto up
done:
FunctionEnd

; Removes every file on the install folder's record.
Function ${PREFIX}ZelRemoveRecord
    ClearErrors
    FileOpen $R8 "$INSTDIR\${RECORD_NAME}" r
    IfErrors done
next:
    ClearErrors
    FileRead $R8 $R0
    IfErrors end
    ; Lines end in CR LF.
    StrCpy $R2 $R0 1 -1
    StrCmp $R2 "$\n" 0 +2
        StrCpy $R0 $R0 -1
    StrCpy $R2 $R0 1 -1
    StrCmp $R2 "$\r" 0 +2
        StrCpy $R0 $R0 -1
    Call ${PREFIX}ZelRecordName
    StrCmp $R1 1 0 skip
    DetailPrint "Removing $R0"
    Call ${PREFIX}ZelRemoveRecorded
    Goto next
skip:
    DetailPrint "Record entry ignored: $R0"
    Goto next
end:
    FileClose $R8
done:
FunctionEnd
!macroend
!insertmacro ZelRecordNameFunction "un."

Section "Zel"
    SetOverwrite on
    ; An earlier pending version, whole or cut, gives way to this one.
    RMDir /r "$ZelTarget"
    !insertmacro ZelInstallFiles

    SetOutPath "$ZelTarget"
    ClearErrors
    FileOpen $R8 "$ZelTarget\${RECORD_NAME}" w
    IfErrors 0 +2
        Call ZelWriteFailed
    !insertmacro ZelWriteRecord $R8
    FileClose $R8
    ClearErrors
    WriteINIStr "$ZelTarget\Zel_config.ini" "version" "ver" "${VERSION}"
    WriteINIStr "$ZelTarget\Zel_config.ini" "version" "name" "${PRODUCT_NAME}"
    IfErrors 0 +2
        Call ZelWriteFailed
    ; Last: the version is whole.
    ClearErrors
    FileOpen $R8 "$ZelTarget\ready" w
    FileWrite $R8 "version=${VERSION}$\r$\n"
    FileClose $R8
    IfErrors 0 +2
        Call ZelWriteFailed

    ; In place now, unless the client runs (1) or a file is held (2): then at
    ; the next start. The new launcher does it, from its own folder.
    SetOutPath "$INSTDIR"
    System::Call 'kernel32::SetEnvironmentVariable(t "ZEL_APPLY_UPDATE", t "only")'
    ClearErrors
    ExecWait '"$ZelTarget\launcher.exe"' $R0
    IfErrors 0 +2
        StrCpy $R0 2
    System::Call 'kernel32::SetEnvironmentVariable(t "ZEL_APPLY_UPDATE", i 0)'
    StrCpy $ZelFinishText "$(MUI_TEXT_FINISH_INFO_TEXT)"
    StrCmp $R0 0 placed
    StrCpy $ZelStaged 1
    StrCpy $ZelFinishText "$(ZelStartsNextTime)"
    DetailPrint "$(ZelStartsNextTime)"
placed:
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcuts start the launcher, which finds the client by itself.
    !insertmacro ZelCreateShortcuts

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\launcher.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    ${GetTime} "" "L" $R0 $R1 $R2 $R3 $R4 $R5 $R6
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$R2$R1$R0"
    ; What the folder holds now, in KiB (uninstall.exe and the record included).
    ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
SectionEnd

Function un.onInit
    SetShellVarContext current
    Call un.ZelLanguage
    ; Nothing goes while the client runs: half a removal would leave it
    ; without its uninstaller and entry.
    Call un.ZelWaitForClient
FunctionEnd

Section "Uninstall"
    !insertmacro ZelRemoveShortcuts

    Call un.ZelRemoveRecord
    !insertmacro ZelRemoveFiles
    ; Both are the installer's and the launcher's alone: a version that
    ; waited for the next start, and what an update moved aside.
    RMDir /r "$INSTDIR\${PENDING_FOLDER}"
    RMDir /r "$INSTDIR\replaced"
    Delete "$INSTDIR\${RECORD_NAME}"
    Delete "$INSTDIR\Zel_config.ini"
    Delete "$INSTDIR\uninstall.exe"
    ; Not recursive: config.json and whatever else lies in the folder stay,
    ; and the folder with them.
    RMDir "$INSTDIR"

    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
