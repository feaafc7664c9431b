; The installer's own texts in its two languages (UTF-8: makensis stores
; each language in its own code page, Chinese in 936).
LangString ZelRunning ${LANG_ENGLISH} "${PRODUCT_NAME} is running. Close it, then press OK."
LangString ZelRunning ${LANG_SIMPCHINESE} "${PRODUCT_NAME} 正在运行。请先关闭它，再按“确定”。"
LangString ZelNoFolder ${LANG_ENGLISH} "${PRODUCT_NAME} cannot be installed for this account: no folder for it can be written (the account's folder is $\"$LOCALAPPDATA$\"). Please contact support."
LangString ZelNoFolder ${LANG_SIMPCHINESE} "无法为此帐户安装 ${PRODUCT_NAME}：没有可以写入的文件夹（帐户的文件夹是“$LOCALAPPDATA”）。请联系客服。"
LangString ZelUninstallNote ${LANG_ENGLISH} "${PRODUCT_NAME} will be removed from this computer. config.json and any files of your own in the folder stay."
LangString ZelUninstallNote ${LANG_SIMPCHINESE} "将从此电脑上卸载 ${PRODUCT_NAME}。文件夹中的 config.json 和您自己的文件会保留。"
LangString ZelStartsNextTime ${LANG_ENGLISH} "${PRODUCT_NAME} ${VERSION} is installed. ${PRODUCT_NAME} is running now, so the new version starts the next time you open ${PRODUCT_NAME}."
LangString ZelStartsNextTime ${LANG_SIMPCHINESE} "${PRODUCT_NAME} ${VERSION} 已安装。${PRODUCT_NAME} 正在运行，新版本将在您下次打开 ${PRODUCT_NAME} 时启动。"
LangString ZelWriteFailed ${LANG_ENGLISH} "${PRODUCT_NAME} ${VERSION} could not be written to the disk (is it full?). The installed version stays as it was."
LangString ZelWriteFailed ${LANG_SIMPCHINESE} "无法将 ${PRODUCT_NAME} ${VERSION} 写入磁盘（磁盘是否已满？）。已安装的版本保持不变。"
