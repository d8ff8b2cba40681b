"""Certificates for the FTP-over-TLS tests, made at test time with the
openssl command: a test CA, a second CA nobody trusts, and server
certificates with the names and validity a case needs. Keys never leave the
temporary directory they are made in."""
import pathlib
import subprocess

CA_CONF = """\
[ca]
default_ca = test
[test]
database = {db}/index.txt
new_certs_dir = {db}
serial = {db}/serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
"""


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class Authority:
    """One CA that signs server certificates into its directory."""

    def __init__(self, directory, name):
        self.dir = pathlib.Path(directory) / name
        self.dir.mkdir(parents=True)
        db = self.dir / "db"
        db.mkdir()
        (db / "index.txt").write_text("")
        (db / "serial").write_text("01\n")
        (self.dir / "ca.cnf").write_text(CA_CONF.format(db=db))
        self.cert = self.dir / "ca.pem"
        self.key = self.dir / "ca.key"
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", self.cert,
                 "-days", "30", "-subj", f"/CN={name}",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.dir)

    def server(self, name, alt_name, start="-1d", end="30d"):
        """A server certificate and key for alt_name ("IP:127.0.0.3"), valid
        from start to end: "-1d"/"30d" are days from now, anything else an
        openssl date such as 20200101000000Z. Returns (cert, key) paths."""
        key = self.dir / f"{name}.key"
        csr = self.dir / f"{name}.csr"
        cert = self.dir / f"{name}.pem"
        ext = self.dir / f"{name}.ext"
        ext.write_text(f"subjectAltName={alt_name}\nbasicConstraints=CA:FALSE\n"
                       "extendedKeyUsage=serverAuth\n")
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                 "-subj", f"/CN={name}", cwd=self.dir)
        dates = []
        for flag, value in (("-startdate", start), ("-enddate", end)):
            dates += [flag, _date(value)]
        _openssl("ca", "-batch", "-config", self.dir / "ca.cnf", "-cert", self.cert, "-keyfile", self.key,
                 "-in", csr, "-out", cert, "-extfile", ext, *dates, cwd=self.dir)
        return cert, key


def _date(value):
    if value.endswith("d") and value[:-1].lstrip("-").isdigit():
        import datetime
        when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=int(value[:-1]))
        return when.strftime("%Y%m%d%H%M%SZ")
    return value
