; The installer's own texts in its two languages (UTF-8: makensis stores
; each language in its own code page, Chinese in 936). Every text that a
; box or a page shows is here, in both.
LangString ZelRunning ${LANG_ENGLISH} "${PRODUCT_NAME} is running. Close it, then press OK."
LangString ZelRunning ${LANG_SIMPCHINESE} "${PRODUCT_NAME} 正在运行。请先关闭它，再按“确定”。"
; A client that is still running when the uninstaller must remove its files.
LangString ZelStillRunning ${LANG_ENGLISH} "${PRODUCT_NAME} is still running and cannot be removed. Close it and start the uninstaller again."
LangString ZelStillRunning ${LANG_SIMPCHINESE} "${PRODUCT_NAME} 仍在运行，无法卸载。请关闭它，然后重新运行卸载程序。"
; No folder of the account can be named or written; the code page may not
; hold its name, so the text names none.
LangString ZelNoFolder ${LANG_ENGLISH} "${PRODUCT_NAME} cannot be installed for this account: no folder for it can be written in the account's application data. Please contact support."
LangString ZelNoFolder ${LANG_SIMPCHINESE} "无法为此帐户安装 ${PRODUCT_NAME}：此帐户的应用程序数据文件夹中没有可以写入的文件夹。请联系客服。"
LangString ZelUninstallNote ${LANG_ENGLISH} "${PRODUCT_NAME} will be removed from this computer. config.json and any files of your own in the folder stay."
LangString ZelUninstallNote ${LANG_SIMPCHINESE} "将从此电脑上卸载 ${PRODUCT_NAME}。文件夹中的 config.json 和您自己的文件会保留。"
; An install beside a running client: the new version waits for its next start.
LangString ZelStartsNextTime ${LANG_ENGLISH} "${PRODUCT_NAME} ${VERSION} is installed. ${PRODUCT_NAME} is running now, so the new version starts the next time you open ${PRODUCT_NAME}."
LangString ZelStartsNextTime ${LANG_SIMPCHINESE} "${PRODUCT_NAME} ${VERSION} 已安装。${PRODUCT_NAME} 正在运行，新版本将在您下次打开 ${PRODUCT_NAME} 时启动。"
; The new version could not be written whole.
LangString ZelWriteFailed ${LANG_ENGLISH} "${PRODUCT_NAME} ${VERSION} could not be written to the disk (is it full?). The installed version stays as it was."
LangString ZelWriteFailed ${LANG_SIMPCHINESE} "无法将 ${PRODUCT_NAME} ${VERSION} 写入磁盘（磁盘是否已满？）。已安装的版本保持不变。"
