#!/usr/bin/env python3
"""Writes the demo logs of examples/logs/.

Every name, host and event here is invented. The output is the same on every
run (a fixed seed), so the committed files can be made again byte for byte:

    python3 examples/make_logs.py

bbs.log       a bulletin-board activity log: CR LF line ends, inline colour
              codes (a backquote, then the background and foreground digits)
system.log    a plain Linux-style log with LF line ends, a few thousand lines
report.txt    a paged report: form feeds between the pages
activity.log  a long log (about 20,000 lines) for paging and searching
system.log.2.gz  the log system.log replaced two rotations ago, compressed
              with gzip as logrotate leaves it: blv shows it as its text
"""

import datetime
import gzip
import pathlib
import random

OUT = pathlib.Path(__file__).resolve().parent / "logs"

CALLERS = [
    "Wendle Oakhurst", "Pim Larrowby", "Tamsin Greave", "Odile Marchbank",
    "Rufus Quillon", "Hesper Dunmore", "Bram Tolliver", "Nessa Crook",
    "Alder Finchley", "Merrit Vane", "Ysolde Harrowgate", "Caspar Nettlefold",
    "Juno Blackwater", "Linus Tallowmere", "Dorcas Fenwright", "Ivo Penhallow",
]
CITIES = [
    "Brimwick", "Lower Fennet", "Saltmarrow", "Crowhaven", "Ashby Tarn",
    "Millbrook Cross", "Oxley Vale", "Harrowfield",
]
FILES = [
    ("FROGWARS.ZIP", 182_334), ("TAXCALC3.ARJ", 64_120), ("MODEMFAQ.TXT", 21_877),
    ("PKZ204G.EXE", 202_574), ("STARMAP2.ZIP", 311_908), ("QUILL15.ZIP", 97_015),
    ("BWNEWS42.TXT", 8_841), ("RECIPES.LZH", 45_390), ("DOORKIT.ZIP", 133_702),
    ("CHESS4.ZIP", 88_216), ("FONTS12.ZIP", 256_003), ("HAMLOG.ZIP", 51_488),
]
CONFERENCES = ["Main Board", "Programming", "Ham Radio", "Games", "Trading Post", "Sysop"]
SPEEDS = [2400, 9600, 14400, 16800, 19200, 28800]


def write(name: str, lines: list[str], end: str) -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    data = "".join(line + end for line in lines)
    (OUT / name).write_bytes(data.encode("cp437"))


def bbs_log(rng: random.Random) -> list[str]:
    """One week of a two-node board's activity log, coloured by event."""
    lines = [
        "`1F                    Brimwick Bulletin Board - Activity Log                     ",
        "`07",
    ]
    day = datetime.datetime(1994, 3, 7, 0, 0)
    for _ in range(7):
        lines.append(f"`1E----------------- {day:%A %d %B %Y} -----------------`07")
        clock = day + datetime.timedelta(minutes=rng.randint(3, 40))
        while clock.date() == day.date():
            node = rng.randint(1, 2)
            stamp = f"`08{clock:%H:%M}`07 `03Node {node}`07"
            caller = rng.choice(CALLERS)
            speed = rng.choice(SPEEDS)
            lines.append(f"{stamp} `0ACONNECT {speed}`07")
            lines.append(f"{stamp} `0F{caller}`07 of {rng.choice(CITIES)} logged on"
                         f" (call #{rng.randint(1200, 9800)})")
            for _ in range(rng.randint(0, 4)):
                kind = rng.random()
                name, size = rng.choice(FILES)
                if kind < 0.30:
                    lines.append(f"{stamp}   `0BDownloaded`07 {name} ({size:,} bytes,"
                                 f" {rng.randint(180, 3400)} cps)")
                elif kind < 0.45:
                    lines.append(f"{stamp}   `0DUploaded`07 {name} ({size:,} bytes)"
                                 f" - `0Ethanks, +{size // 1024} KB credit`07")
                elif kind < 0.65:
                    lines.append(f"{stamp}   Read {rng.randint(1, 60)} messages in"
                                 f" {rng.choice(CONFERENCES)}")
                elif kind < 0.78:
                    lines.append(f"{stamp}   Entered message #{rng.randint(100, 4000)}"
                                 f" in {rng.choice(CONFERENCES)}")
                elif kind < 0.88:
                    lines.append(f"{stamp}   Opened door `0EGALACTIC TRADER`07 for"
                                 f" {rng.randint(2, 45)} min")
                elif kind < 0.95:
                    lines.append(f"{stamp}   `0CError: transfer of {name} aborted"
                                 f" (carrier lost)`07")
                else:
                    lines.append(f"{stamp}   `4FCRC error on upload of {name},"
                                 f" file discarded`07")
            lines.append(f"{stamp} {caller} logged off after"
                         f" {rng.randint(2, 58)} min")
            if rng.random() < 0.05:
                lines.append(f"{stamp} `CEWARNING`07 `0Cthree bad passwords for"
                             f" {rng.choice(CALLERS)}, caller disconnected`07")
            clock += datetime.timedelta(minutes=rng.randint(6, 95))
        lines.append(f"`08{day:%d/%m} 23:59`07 `0ENightly maintenance: message base packed,"
                     f" {rng.randint(3, 40)} old files archived`07")
        day += datetime.timedelta(days=1)
    lines.append("`1F                              End of the log                                ")
    return lines


def syslog(rng: random.Random, count: int, start: datetime.datetime,
           host_names: list[str]) -> list[str]:
    """Lines in the form of a traditional syslog: time, host, daemon[pid]: text."""
    events = [
        ("cron", lambda: f"(root) CMD (run-parts /etc/cron.hourly)"),
        ("cron", lambda: f"(backup) CMD (/usr/local/bin/snapshot --quiet)"),
        ("sshd", lambda: f"Accepted publickey for {rng.choice(['odo', 'tamsin', 'pim', 'deploy'])}"
                         f" from 10.4.{rng.randint(0, 9)}.{rng.randint(2, 250)}"
                         f" port {rng.randint(30000, 60999)} ssh2"),
        ("sshd", lambda: f"Invalid user {rng.choice(['admin', 'test', 'guest', 'oracle'])}"
                         f" from 203.0.113.{rng.randint(2, 250)} port {rng.randint(30000, 60999)}"),
        ("kernel", lambda: f"eth0: link up, 1000 Mbps, full duplex"),
        ("kernel", lambda: f"EXT4-fs (sda{rng.randint(1, 3)}): mounted filesystem with ordered data mode"),
        ("kernel", lambda: f"usb 1-{rng.randint(1, 4)}: new high-speed USB device number"
                           f" {rng.randint(2, 12)} using xhci_hcd"),
        ("systemd", lambda: f"Started {rng.choice(['Daily apt upgrade', 'Session 4', 'Rotate log files', 'Cleanup of Temporary Directories'])}."),
        ("postfix/smtpd", lambda: f"connect from mail{rng.randint(1, 9)}.example.net[198.51.100.{rng.randint(2, 250)}]"),
        ("postfix/qmgr", lambda: f"{rng.randrange(16**10):010X}: removed"),
        ("ntpd", lambda: f"adjusting local clock by {rng.uniform(-0.5, 0.5):.6f}s"),
        ("dhclient", lambda: f"DHCPACK of 10.4.0.{rng.randint(2, 250)} from 10.4.0.1"),
        ("smartd", lambda: f"Device: /dev/sda, SMART Usage Attribute: 194 Temperature_Celsius"
                           f" changed from {rng.randint(30, 40)} to {rng.randint(30, 40)}"),
        ("nginx", lambda: f"upstream timed out (110: Connection timed out) while reading"
                          f" response header from upstream"),
    ]
    lines = []
    clock = start
    for _ in range(count):
        clock += datetime.timedelta(seconds=rng.randint(1, 90))
        daemon, text = rng.choice(events)
        pid = "" if daemon == "kernel" else f"[{rng.randint(300, 32000)}]"
        lines.append(f"{clock:%b %d %H:%M:%S} {rng.choice(host_names)} {daemon}{pid}: {text()}")
    return lines


def report() -> list[str]:
    """A monthly usage report, one page per month, pages parted by form feeds."""
    rng = random.Random(1994)
    lines = []
    months = ["January", "February", "March", "April", "May", "June"]
    for page, month in enumerate(months, start=1):
        if page > 1:
            lines.append("\f")
        lines.append(f"BRIMWICK BULLETIN BOARD                 USAGE REPORT"
                     f"                     Page {page}")
        lines.append(f"{month} 1994")
        lines.append("")
        lines.append("Caller                     Calls   Minutes   Uploads   Downloads")
        lines.append("-------------------------  -----   -------   -------   ---------")
        totals = [0, 0, 0, 0]
        for caller in CALLERS:
            row = [rng.randint(1, 40), rng.randint(10, 900), rng.randint(0, 12),
                   rng.randint(0, 60)]
            totals = [a + b for a, b in zip(totals, row)]
            lines.append(f"{caller:<25}  {row[0]:>5}   {row[1]:>7}   {row[2]:>7}   {row[3]:>9}")
        lines.append("-------------------------  -----   -------   -------   ---------")
        lines.append(f"{'Total':<25}  {totals[0]:>5}   {totals[1]:>7}   {totals[2]:>7}"
                     f"   {totals[3]:>9}")
        lines.append("")
        lines.append(f"Busiest hour: {rng.randint(18, 23)}:00.  Longest call:"
                     f" {rng.randint(60, 180)} minutes.")
    lines.append("")
    lines.append("End of report.")
    return lines


def activity(rng: random.Random) -> list[str]:
    """A long server log with a few rare events worth searching for."""
    hosts = ["ledger", "ledger", "ledger", "ledger-backup"]
    lines = syslog(rng, 20_000, datetime.datetime(2024, 9, 2, 6, 0), hosts)
    rare = [
        "kernel: Out of memory: Killed process 4242 (indexer) total-vm:8123456kB",
        "backupd[901]: checksum mismatch in chunk 0x3fa9 of /srv/ledger/archive-07.tar",
        "backupd[901]: checksum mismatch in chunk 0x51c2 of /srv/ledger/archive-11.tar",
        "kernel: EXT4-fs error (device sda2): htree_dirblock_to_tree: bad entry in directory",
        "ledgerd[2210]: PANIC: journal sequence gap at record 918273, refusing to start",
    ]
    for number, text in enumerate(rare):
        at = 2_000 + number * 4_000 + rng.randint(0, 900)
        stamp = lines[at].split(" ledger")[0]
        lines[at] = f"{stamp} ledger {text}"
    return lines


def main() -> None:
    rng = random.Random(437)
    write("bbs.log", bbs_log(rng), "\r\n")
    write("system.log",
          syslog(rng, 3_000, datetime.datetime(2024, 11, 18, 0, 0), ["tarn", "tarn", "fennet"]),
          "\n")
    write("report.txt", report(), "\r\n")
    write("activity.log", activity(rng), "\n")
    # Last, so the files above come out as they did before it was added. No
    # time and no name in the header, so the file is the same on every run.
    rotated = syslog(rng, 4_000, datetime.datetime(2024, 11, 4, 0, 0), ["tarn", "fennet"])
    data = "".join(line + "\n" for line in rotated).encode("cp437")
    (OUT / "system.log.2.gz").write_bytes(gzip.compress(data, compresslevel=6, mtime=0))


if __name__ == "__main__":
    main()
