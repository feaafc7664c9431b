; An ANSI installer that asks the shellpath plug-in for folders and writes
; every answer, with what lies below it on the stack, to answers.txt beside
; itself. makensis -DPLUGIN_DIR=<folder of shellpath.dll> -DOUT_FILE=<exe>
Unicode false
SilentInstall silent
RequestExecutionLevel user
Name "folder query"
OutFile "${OUT_FILE}"
!addplugindir "${PLUGIN_DIR}"

; Pushes a marker and the input, calls the plug-in and writes the answer and
; the entry below it, which must be the marker again.
!macro Ask NAME INPUT
    Push "marker"
    Push "${INPUT}"
    shellpath::GetFolderPath
    Pop $0
    Pop $1
    FileWrite $9 "${NAME}=[$0] below=[$1]$\n"
!macroend

Section
    FileOpen $9 "$EXEDIR\answers.txt" w

    ; The stack starts empty: the answer is all there is afterwards.
    shellpath::GetFolderPath
    Pop $0
    ClearErrors
    StrCpy $1 "nothing"
    Pop $1
    IfErrors 0 +2
        StrCpy $1 "nothing"
    FileWrite $9 "emptystack=[$0] below=[$1]$\n"

    !insertmacro Ask decimal "28"
    !insertmacro Ask hex "0x1C"
    !insertmacro Ask flagged "0x801C"
    !insertmacro Ask letters "abc"
    !insertmacro Ask emptytext ""
    !insertmacro Ask nofolder "255"

    ; Given as the call's parameter, the installer pushes it itself.
    Push "marker"
    shellpath::GetFolderPath 28
    Pop $0
    Pop $1
    FileWrite $9 "parameter=[$0] below=[$1]$\n"

    FileWrite $9 "localappdata=[$LOCALAPPDATA]$\n"
    FileClose $9
SectionEnd
