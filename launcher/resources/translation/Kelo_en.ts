<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ClientLaunch</name>
    <message>
        <source>当前版本： </source>
        <translation>Current version: </translation>
    </message>
    <message>
        <source>无法找到 Kelo 的可执行程序，您可能需要重新安装 Kelo ！</source>
        <translation>Cannot find the Kelo program; you may need to reinstall Kelo!</translation>
    </message>
    <message>
        <source>无法正常启动 Kelo 程序，您可能需要重新安装 Kelo ！</source>
        <translation>Cannot start Kelo; you may need to reinstall Kelo!</translation>
    </message>
</context>
<context>
    <name>CustomLEdit</name>
    <message>
        <source>Paste and send</source>
        <translation>Paste and send</translation>
    </message>
</context>
<context>
    <name>CustomTextEdit</name>
    <message>
        <source>这家伙很懒什么都没留下... </source>
        <translation>Nothing written here yet... </translation>
    </message>
    <message>
        <source>color: #CCCCCC;</source>
        <translation>color: #CCCCCC;</translation>
    </message>
</context>
<context>
    <name>HttpDownloader</name>
    <message>
        <source>无法创建更新信息文件，请稍后再试……</source>
        <translation>Cannot save the update list; try again later...</translation>
    </message>
    <message>
        <source>验证更新信息错误，请重启更新……</source>
        <translation>Invalid update list; restart the update...</translation>
    </message>
    <message>
        <source>正在下载 %1</source>
        <translation>Downloading %1</translation>
    </message>
</context>
<context>
    <name>KeloMsgBox</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>:/images/critical.png</source>
        <translation>:/images/critical.png</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>KeloTitleBar</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Kelo  0.8.6</source>
        <translation>Kelo  0.8.6</translation>
    </message>
</context>
<context>
    <name>KeloVersionCheck</name>
    <message>
        <source>无法验证您的 Kelo 版本，您可能需要重新安装 Kelo ！</source>
        <translation>Cannot verify your Kelo version; you may need to reinstall Kelo!</translation>
    </message>
    <message>
        <source>无法连接服务器，仍然启动 Kelo 吗？</source>
        <translation>Cannot reach the update server.
Start Kelo anyway?</translation>
    </message>
    <message>
        <source>无法获取最新的 Kelo 版本信息，您可能需要手动下载和安装最新的版本 ！</source>
        <translation>Cannot find out the latest Kelo version; you may need to download and install it by hand!</translation>
    </message>
    <message>
        <source>当前版本：</source>
        <translation>Current version: </translation>
    </message>
    <message>
        <source>   最新版本：</source>
        <translation>   Latest version: </translation>
    </message>
    <message>
        <source>发现 Kelo 新的版本， 您确定要更新吗？</source>
        <translation>A new version of Kelo is out.
Do you want to update now?</translation>
    </message>
    <message>
        <source>Kelo %1 已经发布。此 Kelo 安装在您无权修改的文件夹中，新版本将由安装它的管理员或系统的软件包管理器带来。</source>
        <translation>Kelo %1 is out. This Kelo lies in a folder you may not change; the administrator who installed it, or the system&apos;s package manager, will bring the new version.</translation>
    </message>
    <message>
        <source>Kelo %1 已经发布，但其他用户也可以修改文件夹 %2，因此不会在其中更新 Kelo。</source>
        <translation>Kelo %1 is out, but other users may also change the folder %2, so Kelo is not updated there.</translation>
    </message>
    <message>
        <source>Kelo %1 已经发布，但无法使用更新锁 %2（它属于其他用户或无法创建），因此无法更新 Kelo。</source>
        <translation>Kelo %1 is out, but the update lock %2 cannot be used (it is another user&apos;s or cannot be made), so Kelo cannot be updated.</translation>
    </message>
</context>
<context>
    <name>MsgBox</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>Executable &apos;%1&apos; requires Qt %2, found Qt %3.</source>
        <translation>Executable &apos;%1&apos; requires Qt %2, found Qt %3.</translation>
    </message>
    <message>
        <source>Incompatible Qt Library Error</source>
        <translation>Incompatible Qt Library Error</translation>
    </message>
</context>
<context>
    <name>StartKeloDlg</name>
    <message>
        <source>Kelo 启动程序</source>
        <translation>Kelo Launcher</translation>
    </message>
    <message>
        <source>lblInfo</source>
        <translation>lblInfo</translation>
    </message>
    <message>
        <source>当前版本：</source>
        <translation>Current version: </translation>
    </message>
    <message>
        <source>取 消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Kelo 自动更新</source>
        <translation>Kelo Update</translation>
    </message>
    <message>
        <source>发现 Kelo 新的版本，正在下载更新……</source>
        <translation>Downloading the new version of Kelo...</translation>
    </message>
    <message>
        <source>更新文件下载完成，请确定应用更新 ！</source>
        <translation>The update has been downloaded; press OK to apply it!</translation>
    </message>
    <message>
        <source>确 定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>更新内容：
</source>
        <translation>What&apos;s new:
</translation>
    </message>
    <message>
        <source>读取本地更新文件出错，请重启更新后再试 ！</source>
        <translation>Cannot read the update; restart the update!</translation>
    </message>
    <message>
        <source>更新本地文件出错，请重启更新后再试 ！</source>
        <translation>Cannot replace local files; restart the update!</translation>
    </message>
    <message>
        <source>无法下载更新文件， 请稍后再试 ！</source>
        <translation>Cannot download the update; try again later!</translation>
    </message>
    <message>
        <source>取消更新可能影响 Kelo 的正常使用！

您确定取消吗？</source>
        <translation>Cancelling the update may keep
Kelo from working properly!

Cancel the update?</translation>
    </message>
    <message>
        <source>无法找到更新替换程序，您可能需要重新安装 Kelo ！</source>
        <translation>Cannot find the update program; you may need to reinstall Kelo!</translation>
    </message>
    <message>
        <source>无法启动更新替换程序，您可能需要重新安装 Kelo ！</source>
        <translation>Cannot start the update program; you may need to reinstall Kelo!</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Kelo 已经在运行了！</source>
        <translation>Kelo is already running!</translation>
    </message>
    <message>
        <source>Kelo_</source>
        <translation>Kelo_</translation>
    </message>
</context>
</TS>
