# -*- coding: utf-8 -*-
# The options every module of marbeck.lan shares.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  router:
    description:
      - The router's address (in an inventory, usually C("{{ ansible_host }}")).
    type: str
    required: true
  cli_path:
    description:
      - The marbeck-cli program to run. By default it is looked up on C(PATH).
    type: path
  wait:
    description:
      - Seconds to wait for each answer of the router, passed on as marbeck-cli's C(--wait).
      - By default marbeck-cli's own limit (TFTP's first answer 10 s, the menus 20 s).
    type: int
notes:
  - The module runs on the control node (C(connection=local)) and drives marbeck-cli there;
    the router logic is marbeck-cli's.
  - A failed task's C(msg) is the router's own status text (the tool's Italian texts) and its
    C(rc) marbeck-cli's exit status (2 bad options, 3 local problem, 4 router silent,
    5 refused connection or login password, 6 router error, 7 verify found other values,
    9 other).
requirements:
  - marbeck-cli (the Marbeck configuration tool's Debian package) on the control node.
'''

    LOGIN = r'''
options:
  login_password:
    description:
      - The routers' login password.
      - Passed to marbeck-cli in its environment (C(MARBECK_LOGIN_PASSWORD)), never on a
        command line. By default the settings file's C([router] loginPassword), as for the windows.
    type: str
'''
