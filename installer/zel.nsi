; The client's installer: a per-user install into "Zel_Live_Client" under the
; desktop user's local application-data folder (asked of the shellpath
; plug-in, so an installer started with other credentials still finds it).
; "silenceInstall" runs it without any page or question, as the client's
; silent updates start it. Built by installer/CMakeLists.txt:
;   makensis -DVERSION=<ver> -DPRODUCT_NAME=<name> -DOUT_FILE=<exe>
;            -DPLUGIN_DIR=<folder of shellpath.dll> -DFILES=<files.nsh> zel.nsi
; FILES, generated from the staged folder, defines the macros ZelInstallFiles
; and ZelRemoveFiles, so the uninstaller removes exactly what was installed.

; The plug-in speaks the ANSI form of the plug-in interface.
Unicode false
; Per user: no elevation, so starting it never raises a prompt.
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "${FILES}"
!addplugindir "${PLUGIN_DIR}"

!define INSTALL_FOLDER "Zel_Live_Client"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${INSTALL_FOLDER}"

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\${INSTALL_FOLDER}"
ShowInstDetails show
AutoCloseWindow true

Page instfiles
UninstPage instfiles

Function .onInit
    SetShellVarContext current
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "silenceInstall" $R1
    IfErrors +2 0
        SetSilent silent

    ; The desktop user's folder; this account's own when there is no desktop
    ; owner to ask.
    shellpath::GetFolderPath 28
    Pop $0
    StrCmp $0 "" 0 +2
        StrCpy $0 $LOCALAPPDATA
    StrCpy $INSTDIR "$0\${INSTALL_FOLDER}"
FunctionEnd

; Makes room for the file $R9: a file that is in use (a running client)
; cannot be overwritten but can be renamed; the old one goes at the next
; restart.
Function ZelMakeRoom
    IfFileExists $R9 0 done
    ClearErrors
    Delete $R9
    IfFileExists $R9 0 done
    Delete "$R9.old"
    Rename $R9 "$R9.old"
    Delete /REBOOTOK "$R9.old"
done:
FunctionEnd

!macro ZelPut SOURCE NAME
    StrCpy $R9 "$OUTDIR\${NAME}"
    Call ZelMakeRoom
    File "/oname=${NAME}" "${SOURCE}"
!macroend

Section "Zel"
    SetOverwrite on
    !insertmacro ZelInstallFiles

    SetOutPath "$INSTDIR"
    WriteINIStr "$INSTDIR\Zel_config.ini" "version" "ver" "${VERSION}"
    WriteINIStr "$INSTDIR\Zel_config.ini" "version" "name" "${PRODUCT_NAME}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcuts start the launcher, which finds the client by itself.
    CreateDirectory "$SMPROGRAMS\${PRODUCT_NAME}"
    CreateShortCut "$SMPROGRAMS\${PRODUCT_NAME}\${PRODUCT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\Zel.exe" 0
    CreateShortCut "$SMPROGRAMS\${PRODUCT_NAME}\Uninstall ${PRODUCT_NAME}.lnk" "$INSTDIR\uninstall.exe"
    CreateShortCut "$DESKTOP\${PRODUCT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\Zel.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "Uninstall"
    Delete "$DESKTOP\${PRODUCT_NAME}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT_NAME}\${PRODUCT_NAME}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT_NAME}\Uninstall ${PRODUCT_NAME}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT_NAME}"

    !insertmacro ZelRemoveFiles
    Delete "$INSTDIR\Zel_config.ini"
    Delete "$INSTDIR\uninstall.exe"
    ; Not recursive: whatever else lies in the folder stays, and the folder with it.
    RMDir "$INSTDIR"

    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
