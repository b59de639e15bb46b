# Writes the demo's orvafxp.ini: the sites "Demo Left" and "Demo Right" with their addresses,
# ports, user and password (in the program's stored form, never in clear).
# Usage: ORVAFXP_DEMO_PASSWORD=... /usr/bin/python3 demo-settings.py FILE USER LEFT_ADDRESS
#        LEFT_PORT RIGHT_ADDRESS RIGHT_PORT
import os
import random
import sys

path, user, left_ip, left_port, right_ip, right_port = sys.argv[1:7]
password = os.environ["ORVAFXP_DEMO_PASSWORD"]


def scrambled(plain):
    # The stored form the program reads: DEL as the marker, then per character its code raised
    # by 0x80 and one filler from "2" to "c". The demo's passwords are letters and digits only.
    out = bytearray([0x7F])
    for ch in plain.encode("ascii"):
        out += bytes([ch + 0x80, random.randint(50, 99)])
    return bytes(out)


def site(name, ip, port):
    return (b"[%s]\nIP=%s\nPort=%s\nUser=%s\nPass=" % (name, ip.encode(), port.encode(),
                                                        user.encode())
            + scrambled(password) + b"\nRemoteDir=/\n\n")


text = (b"[_Servers_]\ns1=Demo Left\ns2=Demo Right\n\n"
        + site(b"Demo Left", left_ip, left_port) + site(b"Demo Right", right_ip, right_port))
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "wb") as f:
    f.write(text)
