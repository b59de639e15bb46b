# One demo FTP server for scripts/demo: pyftpdlib on ADDRESS and a port the system picks,
# serving ROOT to one user; the port is written to PORT_FILE once the server listens. The
# password comes in the environment (ORVAFXP_DEMO_PASSWORD), never on the command line that every
# user of the machine can read.
# Usage: ORVAFXP_DEMO_PASSWORD=... /usr/bin/python3 demo-server.py ADDRESS ROOT USER PORT_FILE
import ctypes
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

address, root, user, port_file = sys.argv[1:5]
password = os.environ.pop("ORVAFXP_DEMO_PASSWORD")
starter = os.getppid()

# Ends with the demo script even when that is killed outright (SIGKILL leaves it no trap).
PR_SET_PDEATHSIG = 1
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
if os.getppid() != starter:
    sys.exit(0)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = authorizer
# Site-to-site copies name the other server in PORT; pyftpdlib refuses that by default with
# "501 Rejected data connection to foreign address".
FTPHandler.permit_foreign_addresses = True
FTPHandler.banner = "OrvaFXP demo server ready."

server = FTPServer((address, 0), FTPHandler)
with open(port_file + ".tmp", "w") as f:
    f.write("%d\n" % server.socket.getsockname()[1])
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
