<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>EndReason</name>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>%1 秒无应答</source>
        <translation>no answer for %1 s</translation>
    </message>
    <message>
        <source>串口已断开: %1</source>
        <translation>port lost: %1</translation>
    </message>
    <message>
        <source>切换到 %1 波特率失败: %2</source>
        <translation>cannot switch to %1 baud: %2</translation>
    </message>
    <message>
        <source>串口打开失败: %1</source>
        <translation>cannot open the port: %1</translation>
    </message>
    <message>
        <source>找不到端口: %1</source>
        <translation>port not found: %1</translation>
    </message>
</context>
<context>
    <name>FirmwareImage</name>
    <message>
        <source>文件打开成功。</source>
        <translation>File opened.</translation>
    </message>
    <message>
        <source>&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;无法打开文件!</source>
        <translation>&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;Cannot open the file!</translation>
    </message>
    <message>
        <source>文件无效: 不是普通文件</source>
        <translation>Invalid file: not a regular file</translation>
    </message>
    <message>
        <source>文件过大: %1 字节，最大 %2 字节</source>
        <translation>File too large: %1 bytes, at most %2 bytes</translation>
    </message>
    <message>
        <source>文件读取失败: %1</source>
        <translation>Reading the file failed: %1</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>打开日志文件夹</source>
        <translation>Open log folder</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>串口配置区</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>升级显示区</source>
        <translation>Upgrade log</translation>
    </message>
    <message>
        <source>清除窗口</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>升级文件</source>
        <translation>Image file</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>升级正在进行，关闭串口会中断本次升级。是否关闭？</source>
        <translation>An upgrade is running. Closing the port interrupts it. Close the port?</translation>
    </message>
    <message>
        <source>选择ufw文件</source>
        <translation>Choose a .ufw file</translation>
    </message>
    <message>
        <source>ufw files(*.ufw)</source>
        <translation>ufw files (*.ufw)</translation>
    </message>
    <message>
        <source>升级正在进行，重新开始会中断本次升级。是否重新开始？</source>
        <translation>An upgrade is running. Starting again interrupts it. Start again?</translation>
    </message>
    <message>
        <source>%1串口打开成功</source>
        <translation>Port opened: %1</translation>
    </message>
    <message>
        <source>波特率: %1</source>
        <translation>Baud rate: %1</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>请选择ufw文件</source>
        <translation>Choose a .ufw file</translation>
    </message>
    <message>
        <source>RW47HN串口升级demo</source>
        <translation>RW47HN serial upgrade demo</translation>
    </message>
    <message>
        <source>日志文件: %1</source>
        <translation>Log file: %1</translation>
    </message>
    <message>
        <source>升级正在进行，关闭窗口会中断本次升级。是否关闭？</source>
        <translation>An upgrade is running. Closing the window interrupts it. Close the window?</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>端口号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>升级被中断</source>
        <translation>Upgrade interrupted</translation>
    </message>
</context>
<context>
    <name>PositionTile</name>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>空闲</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>等待模块</source>
        <translation>Waiting for a module</translation>
    </message>
    <message>
        <source>升级中</source>
        <translation>Upgrading</translation>
    </message>
    <message>
        <source>%1%  %2 / %3 KiB</source>
        <translation>%1%  %2 / %3 KiB</translation>
    </message>
    <message>
        <source>%1 / %2 字节</source>
        <translation>%1 / %2 bytes</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>通过 %1 失败 %2</source>
        <translation>Passed %1 Failed %2</translation>
    </message>
    <message>
        <source>✓ 通过</source>
        <translation>✓ Passed</translation>
    </message>
    <message>
        <source>✗ 端口故障</source>
        <translation>✗ Port fault</translation>
    </message>
    <message>
        <source>✗ 未记录</source>
        <translation>✗ Not recorded</translation>
    </message>
    <message>
        <source>✗ 失败</source>
        <translation>✗ Failed</translation>
    </message>
    <message>
        <source>✗ 错误</source>
        <translation>✗ Error</translation>
    </message>
    <message>
        <source>结果 %1</source>
        <translation>Result %1</translation>
    </message>
    <message>
        <source>等待下一个模块</source>
        <translation>Waiting for the next module</translation>
    </message>
    <message>
        <source>升级中 %1%</source>
        <translation>Upgrading %1%</translation>
    </message>
    <message>
        <source>模块序列号</source>
        <translation>Module serial</translation>
    </message>
    <message>
        <source>请扫描模块序列号</source>
        <translation>Scan the module serial</translation>
    </message>
</context>
<context>
    <name>SerialError</name>
    <message>
        <source>无错误</source>
        <translation>no error</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>没有权限，或已被其他程序占用</source>
        <translation>permission denied, or in use by another program</translation>
    </message>
    <message>
        <source>已经打开</source>
        <translation>already open</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>write failed</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>read failed</translation>
    </message>
    <message>
        <source>设备已移除</source>
        <translation>the device went away</translation>
    </message>
    <message>
        <source>不是串口，或不支持该设置</source>
        <translation>not a serial port, or a setting it does not support</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>未打开</source>
        <translation>not open</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>无法连接到串口服务器</source>
        <translation>the device server cannot be reached</translation>
    </message>
    <message>
        <source>串口服务器关闭了连接</source>
        <translation>the device server closed the connection</translation>
    </message>
    <message>
        <source>串口服务器不支持端口设置 (RFC 2217)</source>
        <translation>the device server does not serve port settings (RFC 2217)</translation>
    </message>
    <message>
        <source>串口服务器未确认波特率</source>
        <translation>the device server did not confirm the rate</translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>提示：当前用户无权访问该串口。请把用户加入 dialout 组（sudo usermod -aG dialout $USER，重新登录后生效），或以有权限的用户运行本工具。</source>
        <translation>Hint: your account may not use this port. Add it to the group dialout (sudo usermod -aG dialout $USER, then log in again), or run this tool as a user who may.</translation>
    </message>
    <message>
        <source>提示：该串口正被其他程序使用。请关闭占用它的程序后再打开。</source>
        <translation>Hint: another program is using this port. Close that program, then open the port again.</translation>
    </message>
</context>
<context>
    <name>SessionLog</name>
    <message>
        <source>日志文件写入失败: %1</source>
        <translation>Writing the log file failed: %1</translation>
    </message>
</context>
<context>
    <name>SetupProblem</name>
    <message>
        <source>工位 %1: </source>
        <translation>Position %1: </translation>
    </message>
    <message>
        <source>文件不存在: %1</source>
        <translation>No such file: %1</translation>
    </message>
    <message>
        <source>不是普通文件: %1</source>
        <translation>Not a regular file: %1</translation>
    </message>
    <message>
        <source>文件超过 1 MiB: %1</source>
        <translation>Larger than 1 MiB: %1</translation>
    </message>
    <message>
        <source>无法读取 %1: %2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>不是 JSON 对象: %1</source>
        <translation>Not a JSON object: %1</translation>
    </message>
    <message>
        <source>%1 的值类型不对: %2</source>
        <translation>%1 holds a value of the wrong kind: %2</translation>
    </message>
    <message>
        <source>不支持的波特率: %1</source>
        <translation>Not an offered baud rate: %1</translation>
    </message>
    <message>
        <source>超时须为 1 到 86400 的整数秒: %1</source>
        <translation>The timeout must be a whole number of seconds from 1 to 86400: %1</translation>
    </message>
    <message>
        <source>未知的开始方式: %1</source>
        <translation>Unknown start mode: %1</translation>
    </message>
    <message>
        <source>工位数须为 1 到 16，现为 %1</source>
        <translation>1 to 16 positions are needed, not %1</translation>
    </message>
    <message>
        <source>名称为空</source>
        <translation>the name is empty</translation>
    </message>
    <message>
        <source>名称重复: %1</source>
        <translation>the name is used twice: %1</translation>
    </message>
    <message>
        <source>端口为空</source>
        <translation>the port is empty</translation>
    </message>
    <message>
        <source>端口格式不对: %1</source>
        <translation>malformed port: %1</translation>
    </message>
    <message>
        <source>端口重复: %1</source>
        <translation>the port is used twice: %1</translation>
    </message>
    <message>
        <source>固件、结果文件和日志目录须各不相同: %1</source>
        <translation>The image, the results file and the log folder must be different files: %1</translation>
    </message>
    <message>
        <source>结果库不对: %1</source>
        <translation>Results store not usable: %1</translation>
    </message>
    <message>
        <source>未知的序列号方式: %1</source>
        <translation>Unknown serial setting: %1</translation>
    </message>
    <message>
        <source>%1 指向工位文件本身: %2</source>
        <translation>%1 names the station file itself: %2</translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <source>RW47HN 量产工位</source>
        <translation>RW47HN production station</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set-up</translation>
    </message>
    <message>
        <source>固件</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>未选择固件</source>
        <translation>No image chosen</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>开始方式</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>端口出现时开始</source>
        <translation>When its port appears</translation>
    </message>
    <message>
        <source>按开始键开始</source>
        <translation>On Start</translation>
    </message>
    <message>
        <source>结果文件</source>
        <translation>Results file</translation>
    </message>
    <message>
        <source>JSON Lines</source>
        <translation>JSON Lines</translation>
    </message>
    <message>
        <source>日志目录</source>
        <translation>Log folder</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Positions</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>打开…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>保存…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>锁定</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>Seconds</translation>
    </message>
    <message>
        <source>字节</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>Passed</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>通过 %1    失败 %2    良率 %3%    每小时 %4 个</source>
        <translation>Passed %1    Failed %2    Yield %3%    %4 per hour</translation>
    </message>
    <message>
        <source>%1 字节, SHA-256 %2</source>
        <translation>%1 bytes, SHA-256 %2</translation>
    </message>
    <message>
        <source>解锁后可以修改设置。是否解锁？</source>
        <translation>Unlocking lets the set-up be changed. Unlock?</translation>
    </message>
    <message>
        <source>解锁</source>
        <translation>Unlock</translation>
    </message>
    <message>
        <source>%1 正在升级，停止会中断本次升级。是否停止？</source>
        <translation>%1 is upgrading a module. Stopping interrupts it. Stop?</translation>
    </message>
    <message>
        <source>有工位正在升级，关闭窗口会中断这些升级。是否关闭？</source>
        <translation>Positions are upgrading. Closing the window interrupts them. Close the window?</translation>
    </message>
    <message>
        <source>选择固件</source>
        <translation>Choose the image</translation>
    </message>
    <message>
        <source>固件 (*.ufw);;所有文件 (*)</source>
        <translation>Images (*.ufw);;All files (*)</translation>
    </message>
    <message>
        <source>JSON Lines (*.jsonl);;所有文件 (*)</source>
        <translation>JSON Lines (*.jsonl);;All files (*)</translation>
    </message>
    <message>
        <source>打开工位文件</source>
        <translation>Open a station file</translation>
    </message>
    <message>
        <source>工位文件 (*.json);;所有文件 (*)</source>
        <translation>Station files (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>无法打开 %1: %2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>保存工位文件</source>
        <translation>Save the station file</translation>
    </message>
    <message>
        <source>无法保存 %1: %2</source>
        <translation>Cannot save %1: %2</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>解锁密码</source>
        <translation>Unlock code</translation>
    </message>
    <message>
        <source>无: 解锁时只需确认</source>
        <translation>None: unlocking only asks</translation>
    </message>
    <message>
        <source>🔒 设置已锁定</source>
        <translation>🔒 Set-up locked</translation>
    </message>
    <message>
        <source>全部停止 (Esc)</source>
        <translation>Stop all (Esc)</translation>
    </message>
    <message>
        <source>这个模块没有日志文件。</source>
        <translation>This module has no log file.</translation>
    </message>
    <message>
        <source>无法打开日志文件 %1</source>
        <translation>Cannot open the log file %1</translation>
    </message>
    <message>
        <source>有工位正在升级，全部停止会中断这些升级。是否全部停止？</source>
        <translation>Positions are upgrading; stopping all interrupts those upgrades. Stop all?</translation>
    </message>
    <message>
        <source>输入解锁密码:</source>
        <translation>Unlock code:</translation>
    </message>
    <message>
        <source>解锁密码不对，设置保持锁定。</source>
        <translation>Wrong unlock code; the set-up stays locked.</translation>
    </message>
    <message>
        <source>结果库</source>
        <translation>Results store</translation>
    </message>
    <message>
        <source>默认: 数据文件夹中的 SQLite 文件</source>
        <translation>Default: a SQLite file in the data folder</translation>
    </message>
    <message>
        <source>sqlite:路径、postgresql://用户[:密码]@主机[:端口]/数据库 或 none</source>
        <translation>sqlite:PATH, postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME or none</translation>
    </message>
    <message>
        <source>    待发送 %1 条</source>
        <translation>    %1 waiting to be sent</translation>
    </message>
    <message>
        <source>重新开始计数并清除历史显示？记录仍保存在结果库中。</source>
        <translation>Start counting anew and clear the history shown? The records stay in the results store.</translation>
    </message>
    <message>
        <source>模块序列号</source>
        <translation>Module serial</translation>
    </message>
    <message>
        <source>每个工位的序列号栏由扫码枪填写（序列号加回车），回车即开始该工位</source>
        <translation>Each position&apos;s serial field is filled by a barcode scanner (the serial and Enter); Enter starts the position</translation>
    </message>
    <message>
        <source>不记录</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>可选扫描</source>
        <translation>Optional</translation>
    </message>
    <message>
        <source>必须扫描</source>
        <translation>Required</translation>
    </message>
</context>
<context>
    <name>StationWorker</name>
    <message>
        <source>是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>无法创建文件夹</source>
        <translation>the folder cannot be made</translation>
    </message>
    <message>
        <source>结果文件无法写入 %1: %2</source>
        <translation>cannot write the results file %1: %2</translation>
    </message>
    <message>
        <source>日志文件夹无法写入 %1: %2</source>
        <translation>cannot write to the log folder %1: %2</translation>
    </message>
    <message>
        <source>结果未写入 %1: %2</source>
        <translation>record not written to %1: %2</translation>
    </message>
    <message>
        <source>结果库无法使用: %1</source>
        <translation>The results store cannot be used: %1</translation>
    </message>
    <message>
        <source>结果库未写入: %1</source>
        <translation>record not written to the results store: %1</translation>
    </message>
</context>
<context>
    <name>UpgradeSequence</name>
    <message>
        <source>%1串口打开失败: %2</source>
        <translation>Cannot open port %1: %2</translation>
    </message>
    <message>
        <source>请选择ufw类型的升级文件</source>
        <translation>Choose a .ufw upgrade file first</translation>
    </message>
    <message>
        <source>请先打开串口</source>
        <translation>Open the port first</translation>
    </message>
    <message>
        <source>发送升级指令: %1</source>
        <translation>Sending the upgrade command: %1</translation>
    </message>
    <message>
        <source>延时1s发送开始升级指令</source>
        <translation>Sending the start command in 1 s</translation>
    </message>
    <message>
        <source>切波特率失败: %1, %2</source>
        <translation>Switching to %1 baud failed: %2</translation>
    </message>
    <message>
        <source>切波特率到: %1</source>
        <translation>Switching to %1 baud</translation>
    </message>
    <message>
        <source>升级失败，错误码: %1</source>
        <translation>Upgrade failed, error code: %1</translation>
    </message>
    <message>
        <source>升级成功...</source>
        <translation>Upgrade succeeded</translation>
    </message>
    <message>
        <source>串口已断开: %1</source>
        <translation>Port disconnected: %1</translation>
    </message>
    <message>
        <source>模块无应答，请检查连接和波特率</source>
        <translation>No answer from the module; check the connection and the baud rate</translation>
    </message>
    <message>
        <source>串口写入失败: %1</source>
        <translation>Writing to the port failed: %1</translation>
    </message>
    <message>
        <source>接收到数据：%1</source>
        <translation>Received: %1</translation>
    </message>
    <message>
        <source>CRC校验错误，丢弃该帧</source>
        <translation>CRC error, frame dropped</translation>
    </message>
</context>
<context>
    <name>UpgradeStatus</name>
    <message>
        <source>已发送 0 / %1 字节</source>
        <translation>Sent 0 / %1 bytes</translation>
    </message>
    <message>
        <source>已发送 %1 / %2 字节，用时 %3 s，%4 字节/秒</source>
        <translation>Sent %1 / %2 bytes in %3 s, %4 bytes/s</translation>
    </message>
    <message>
        <source>升级完成：%1 字节，用时 %2 s</source>
        <translation>Upgrade complete: %1 bytes in %2 s</translation>
    </message>
    <message>
        <source>升级失败：模块报告升级未成功，用时 %1 s</source>
        <translation>Upgrade failed: the module reported failure, after %1 s</translation>
    </message>
    <message>
        <source>升级中断：%1，已发送 %2 / %3 字节</source>
        <translation>Upgrade stopped: %1, %2 / %3 bytes sent</translation>
    </message>
</context>
</TS>
