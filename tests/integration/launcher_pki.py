"""A throw-away code-signing and TLS PKI for the launcher tests, made with openssl at test time:
a root, two publishers and a "localhost" server certificate under it, and a second root with its
own "localhost" certificate that no prefix trusts. Programs are signed with osslsigncode.

    pki = TestPki(folder)
    pki.sign("a", "fake_setup.exe", "setup_a.exe")      # publisher "a" or "b"
    pki.thumbprint("a")                                 # SHA-256 of the publisher's certificate
"""
import hashlib
import os
import shutil
import subprocess
import tempfile


def _run(*args):
    subprocess.run(args, check=True, capture_output=True, timeout=60)


class TestPki:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self._root("root", "ZevCast Test Root")
        self._root("other_root", "Unknown Test Root")
        for name, subject in (("a", "ZevCast Test Publisher A"), ("b", "ZevCast Test Publisher B")):
            self._leaf(name, "root", subject, "extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n")
        server = "extendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature,keyEncipherment\n" \
                 "subjectAltName=DNS:localhost\n"
        self._leaf("server", "root", "localhost", server)
        self._leaf("other_server", "other_root", "localhost", server)

    def path(self, name):
        return os.path.join(self.folder, name)

    def _root(self, name, subject):
        _run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
             "-keyout", self.path(f"{name}.key"), "-out", self.path(f"{name}.pem"), "-subj", f"/CN={subject}",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        _run("openssl", "x509", "-in", self.path(f"{name}.pem"), "-outform", "DER", "-out", self.path(f"{name}.der"))

    def _leaf(self, name, issuer, subject, extensions):
        with open(self.path(f"{name}.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\n" + extensions)
        _run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.path(f"{name}.key"),
             "-out", self.path(f"{name}.csr"), "-subj", f"/CN={subject}")
        _run("openssl", "x509", "-req", "-in", self.path(f"{name}.csr"), "-CA", self.path(f"{issuer}.pem"),
             "-CAkey", self.path(f"{issuer}.key"), "-CAcreateserial", "-days", "30",
             "-extfile", self.path(f"{name}.ext"), "-out", self.path(f"{name}.pem"))
        with open(self.path(f"{name}-chain.pem"), "w") as out:
            for part in (name, issuer):
                with open(self.path(f"{part}.pem")) as f:
                    out.write(f.read())

    def tls(self, name="server"):
        """(certificate chain, key) for the fixture server's --tls."""
        return self.path(f"{name}-chain.pem"), self.path(f"{name}.key")

    def sign(self, publisher, source, target):
        if os.path.exists(target):
            os.remove(target)
        _run("osslsigncode", "sign", "-certs", self.path(f"{publisher}-chain.pem"), "-key", self.path(f"{publisher}.key"),
             "-h", "sha256", "-n", "ZevCast test", "-in", source, "-out", target)

    def thumbprint(self, publisher):
        der = subprocess.run(["openssl", "x509", "-in", self.path(f"{publisher}.pem"), "-outform", "DER"],
                             check=True, capture_output=True, timeout=60).stdout
        return hashlib.sha256(der).hexdigest()


SETTINGS_KEY = "HKLM\\Software\\TAVREX\\ZCStudio"


def serve_from_loopback(pki, wine_run, publisher="a"):
    """The prefix's settings the launcher's page tests share: publisher's certificate as the only
    signer, and the fixture's address, the value every test of the prefix writes, as the web host (naming
    plain http, which the fixture serves)."""
    wine_run("reg", "add", SETTINGS_KEY, "/v", "CodeSigners", "/t", "REG_SZ", "/d", pki.thumbprint(publisher), "/f",
             check=True)
    wine_run("reg", "add", SETTINGS_KEY, "/v", "WebHost", "/t", "REG_SZ", "/d", "http://127.0.0.1", "/f", check=True)


class InstallRoot:
    """Install folders where the launcher takes them: under the prefix's Program Files, a folder of this
    run's own, removed by remove(). Their registry values go under PRODUCT_KEY, the product's own key
    (HKLM: the studio's tests compare HKCU's key before and after).
    path(name) is a folder's Linux path; win(path) its Windows path for a path under the root."""

    def __init__(self, wine_run, prefix):
        r = wine_run("winepath", "-u", "C:\\Program Files", text=True, check=True)
        program_files = r.stdout.strip().rstrip("/")
        base = os.path.join(program_files, "ZevCastTest")
        os.makedirs(base, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix=prefix, dir=base)
        self._program_files = program_files

    def path(self, name):
        return os.path.join(self.root, name)

    def win(self, path):
        rest = os.path.relpath(path, self._program_files)
        return "C:\\Program Files\\" + rest.replace("/", "\\")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


PRODUCT_KEY = "HKEY_LOCAL_MACHINE\\Software\\TAVREX\\ZevCastTest"
